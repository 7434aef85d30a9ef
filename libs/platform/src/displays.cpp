// Display and window lists from the X server: RandR monitors and the window
// manager's client list (or the root's children when no manager runs).
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "x11.hpp"
#include "x11_windows.hpp"
#include "zavc/platform/displays.hpp"

namespace zavc::macos {
namespace {

namespace x11 = platform::x11;

std::mutex g_cache_mutex;
std::vector<DisplayInfo> g_cache;

bool builtin_output(std::string_view name) {
  return name.starts_with("eDP") || name.starts_with("LVDS") || name.starts_with("DSI");
}

double mode_rate(const XRRModeInfo& m) {
  double dots = static_cast<double>(m.hTotal) * static_cast<double>(m.vTotal);
  if (m.modeFlags & RR_DoubleScan) dots *= 2;
  if (m.modeFlags & RR_Interlace) dots /= 2;
  return dots > 0 ? static_cast<double>(m.dotClock) / dots : 0;
}

// Refresh rate and built-in flag from the monitor's outputs.
void describe_outputs(Display* d, XRRScreenResources* res, const XRRMonitorInfo& m, DisplayInfo& info) {
  if (res == nullptr) return;
  double rate = 0;
  for (int i = 0; i < m.noutput; ++i) {
    XRROutputInfo* out = XRRGetOutputInfo(d, res, m.outputs[i]);
    if (out == nullptr) continue;
    if (builtin_output(std::string_view(out->name, out->nameLen))) info.is_builtin = true;
    if (rate == 0 && out->crtc != None) {
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, out->crtc)) {
        for (int k = 0; k < res->nmode; ++k) {
          if (res->modes[k].id == crtc->mode) rate = mode_rate(res->modes[k]);
        }
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(out);
  }
  info.refresh_hz = refresh_hz_of(rate);
}

std::vector<DisplayInfo> raw_displays(x11::Connection& c) {
  Display* d = c.get();
  std::vector<DisplayInfo> out;
  int n = 0;
  XRRMonitorInfo* mons = nullptr;
  if (c.has_extension("RANDR")) mons = XRRGetMonitors(d, c.root(), True, &n);
  if (mons != nullptr && n > 0) {
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, c.root());
    for (int i = 0; i < n && i < 16; ++i) {
      const XRRMonitorInfo& m = mons[i];
      DisplayInfo info;
      info.x = m.x;
      info.y = m.y;
      info.width = m.width;
      info.height = m.height;
      info.pixel_width = static_cast<std::uint64_t>(std::max(m.width, 0));
      info.pixel_height = static_cast<std::uint64_t>(std::max(m.height, 0));
      info.id = static_cast<std::uint32_t>(m.name);
      info.is_main = m.primary != 0;
      describe_outputs(d, res, m, info);
      out.push_back(info);
    }
    if (res != nullptr) XRRFreeScreenResources(res);
  }
  if (mons != nullptr) XRRFreeMonitors(mons);
  if (out.empty()) {
    // No RandR: the whole screen is one display.
    DisplayInfo info;
    info.width = DisplayWidth(d, c.screen());
    info.height = DisplayHeight(d, c.screen());
    info.pixel_width = static_cast<std::uint64_t>(info.width);
    info.pixel_height = static_cast<std::uint64_t>(info.height);
    info.id = 0;
    info.is_main = true;
    out.push_back(info);
  }
  // Without a primary output the display at the root's origin is the main one.
  if (std::none_of(out.begin(), out.end(), [](const DisplayInfo& i) { return i.is_main; })) {
    auto at_origin = std::find_if(out.begin(), out.end(), [](const DisplayInfo& i) { return i.x == 0 && i.y == 0; });
    (at_origin != out.end() ? *at_origin : out.front()).is_main = true;
  }
  return out;
}

Result<std::vector<DisplayInfo>> enumerate_displays() {
  auto r = x11::with_query_connection([](x11::Connection& c) { return arrange_displays(raw_displays(c)); });
  if (!r) return std::unexpected(r.error());
  std::lock_guard lock(g_cache_mutex);
  g_cache = *r;
  return r;
}

std::vector<WindowInfo> windows_of(const std::vector<Dict>& dicts) {
  std::vector<WindowInfo> out;
  for (const auto& d : dicts) {
    if (auto w = window_info_from_dict(d)) out.push_back(std::move(*w));
  }
  return out;
}

}  // namespace

std::vector<DisplayInfo> list_displays() { return enumerate_displays().value_or(std::vector<DisplayInfo>{}); }

std::vector<DisplayInfo> displays() {
  {
    std::lock_guard lock(g_cache_mutex);
    if (!g_cache.empty()) return g_cache;
  }
  return list_displays();
}

Result<std::vector<MonitorChoice>> monitor_choices() {
  auto d = enumerate_displays();
  if (!d) return std::unexpected(d.error().context("список мониторов недоступен"));
  return monitor_choices_of(*d);
}

std::vector<WindowInfo> list_windows(std::uint32_t option, std::uint32_t relative_to) {
  auto r = x11::with_query_connection(
      [&](x11::Connection& c) { return platform::x11::window_dicts(c, option, relative_to); });
  return windows_of(r.value_or(std::vector<Dict>{}));
}

WindowState window_state(std::uint64_t number) {
  if (number > 0xFFFFFFFFu) return WindowClosed{};
  auto n = static_cast<std::uint32_t>(number);
  std::optional<WindowInfo> found;
  for (auto& w : list_windows(k_including_window, n)) {
    if (w.number == n) {
      found = std::move(w);
      break;
    }
  }
  return window_state_of(found, displays());
}

bool prompt_window_in_front() {
  return prompt_in_front_of(list_windows(k_on_screen_only | k_exclude_desktop, 0), getpid());
}

bool point_in_prompt_window(double x, double y) {
  return point_in_prompt_of(list_windows(k_on_screen_only, 0), getpid(), x, y);
}

}  // namespace zavc::macos
