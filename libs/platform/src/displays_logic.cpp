// The X-free parts of the display and window lists: ordering, naming and
// coordinate conversion onto the virtual pixel desktop.
#include <algorithm>
#include <cmath>
#include <limits>

#include "zavc/platform/displays.hpp"

namespace zavc::macos {
namespace {

template <class I>
I saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

std::int32_t round_i32(double v) { return saturate<std::int32_t>(std::round(v)); }

bool is_prompt_title(std::string_view title) {
  return std::find(k_prompt_titles.begin(), k_prompt_titles.end(), title) != k_prompt_titles.end();
}

// a < b as ordered numbers; an unordered pair (NaN) compares equal.
int cmp(double a, double b) {
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

}  // namespace

std::uint32_t refresh_hz_of(double rate) {
  if (!(rate >= 1.0)) return 0;
  return saturate<std::uint32_t>(std::round(rate));
}

std::vector<DisplayInfo> arrange_displays(std::vector<DisplayInfo> raw) {
  std::stable_sort(raw.begin(), raw.end(), [](const DisplayInfo& a, const DisplayInfo& b) {
    if (a.is_main != b.is_main) return a.is_main;
    if (int c = cmp(a.x, b.x); c != 0) return c < 0;
    return cmp(a.y, b.y) < 0;
  });
  std::int64_t offset = 0;
  for (auto& d : raw) {
    d.x_offset = static_cast<std::int32_t>(offset);
    d.scale = d.width > 0 ? static_cast<double>(d.pixel_width) / d.width : 1.0;
    std::int64_t w = d.pixel_width > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                         ? 536870911
                         : static_cast<std::int64_t>(d.pixel_width);
    offset = std::min<std::int64_t>(offset + w, std::numeric_limits<std::int32_t>::max());
  }
  return raw;
}

std::vector<MonitorChoice> monitor_choices_of(const std::vector<DisplayInfo>& displays) {
  auto external = std::count_if(displays.begin(), displays.end(), [](const DisplayInfo& d) { return !d.is_builtin; });
  std::vector<MonitorChoice> out;
  out.reserve(displays.size());
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const DisplayInfo& d = displays[i];
    MonitorChoice c;
    if (d.is_builtin) {
      c.name = "Встроенный экран";
    } else if (external <= 1) {
      c.name = "Монитор";
    } else {
      c.name = "Монитор " + std::to_string(i + 1);
    }
    c.x = d.x_offset;
    c.y = 0;
    c.width = d.pixel_width > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(d.pixel_width);
    c.height =
        d.pixel_height > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(d.pixel_height);
    c.refresh_hz = d.refresh_hz;
    c.primary = d.is_main;
    c.id = d.id;
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<WindowInfo> window_info_from_dict(const Dict& dict) {
  auto number = dict_number(dict, "kCGWindowNumber");
  if (!number) return std::nullopt;
  WindowInfo w;
  if (const Dict* b = dict_dict(dict, "kCGWindowBounds")) {
    w.x = dict_number(*b, "X").value_or(0);
    w.y = dict_number(*b, "Y").value_or(0);
    w.width = dict_number(*b, "Width").value_or(0);
    w.height = dict_number(*b, "Height").value_or(0);
  }
  w.owner_pid = saturate<std::int64_t>(dict_number(dict, "kCGWindowOwnerPID").value_or(-1));
  w.owner_name = dict_string(dict, "kCGWindowOwnerName");
  w.title = dict_string(dict, "kCGWindowName");
  w.layer = saturate<std::int64_t>(dict_number(dict, "kCGWindowLayer").value_or(0));
  w.on_screen = dict_number(dict, "kCGWindowIsOnscreen").value_or(0) != 0;
  w.number = saturate<std::uint32_t>(*number);
  return w;
}

WindowState window_state_of(const std::optional<WindowInfo>& window, const std::vector<DisplayInfo>& displays) {
  if (!window) return WindowClosed{};
  if (!window->on_screen) return WindowHidden{};
  const WindowInfo& w = *window;
  // The rectangle by a display's scale and place on the pixel desktop.
  auto placed = [&](double dx, double dy, double scale, double offset) {
    std::int32_t l = round_i32((w.x - dx) * scale + offset), t = round_i32((w.y - dy) * scale);
    std::int32_t r = round_i32((w.x + w.width - dx) * scale + offset), b = round_i32((w.y + w.height - dy) * scale);
    return WindowVisible{l, t, std::max<std::int32_t>(saturate<std::int32_t>(double(r) - l), 1),
                         std::max<std::int32_t>(saturate<std::int32_t>(double(b) - t), 1)};
  };
  if (displays.empty()) return placed(0, 0, 1, 0);
  // The window is placed by the display of its centre, else by the one
  // holding most of it; what is on the screen is what lies on any display.
  double cx = w.x + w.width / 2, cy = w.y + w.height / 2;
  const DisplayInfo* home = nullptr;
  const DisplayInfo* most = nullptr;
  double most_area = 0;
  double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  bool any = false;
  for (const auto& d : displays) {
    if (home == nullptr && cx >= d.x && cx < d.x + d.width && cy >= d.y && cy < d.y + d.height) home = &d;
    const double x0 = std::max(w.x, d.x), x1 = std::min(w.x + w.width, d.x + d.width);
    const double y0 = std::max(w.y, d.y), y1 = std::min(w.y + w.height, d.y + d.height);
    if (!(x1 > x0 && y1 > y0)) continue;
    if ((x1 - x0) * (y1 - y0) > most_area) most_area = (x1 - x0) * (y1 - y0), most = &d;
    bx0 = any ? std::min(bx0, x0) : x0, by0 = any ? std::min(by0, y0) : y0;
    bx1 = any ? std::max(bx1, x1) : x1, by1 = any ? std::max(by1, y1) : y1;
    any = true;
  }
  if (home == nullptr) home = most != nullptr ? most : &displays.front();
  WindowVisible v = placed(home->x, home->y, home->scale, home->x_offset);
  WindowPart part;
  if (any) {
    const double s = home->scale;
    const std::int32_t l = std::clamp(round_i32((bx0 - w.x) * s), 0, v.width);
    const std::int32_t t = std::clamp(round_i32((by0 - w.y) * s), 0, v.height);
    const std::int32_t r = std::clamp(round_i32((bx1 - w.x) * s), l, v.width);
    const std::int32_t b = std::clamp(round_i32((by1 - w.y) * s), t, v.height);
    part = {l, t, r - l, b - t};
  }
  v.on_screen = part;
  return v;
}

bool prompt_in_front_of(const std::vector<WindowInfo>& front_to_back, std::int64_t own_pid) {
  for (const auto& w : front_to_back) {
    if (w.owner_pid != own_pid && w.layer != 0) continue;
    return w.owner_pid == own_pid && is_prompt_title(w.title);
  }
  return false;
}

bool point_in_prompt_of(const std::vector<WindowInfo>& windows, std::int64_t own_pid, double x, double y) {
  return std::any_of(windows.begin(), windows.end(), [&](const WindowInfo& w) {
    return w.owner_pid == own_pid && is_prompt_title(w.title) && x >= w.x && y >= w.y && x < w.x + w.width &&
           y < w.y + w.height;
  });
}

}  // namespace zavc::macos
