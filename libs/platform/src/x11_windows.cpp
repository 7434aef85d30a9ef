#include "x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "zavc/core/text.hpp"
#include "zavc/platform/displays.hpp"

namespace zavc::platform::x11 {
namespace {

struct Atoms {
  Atom client_list_stacking, client_list, wm_name, utf8, pid, state, hidden, above, type, type_desktop, type_dock,
      type_notification;
  explicit Atoms(Connection& c)
      : client_list_stacking(c.atom("_NET_CLIENT_LIST_STACKING")),
        client_list(c.atom("_NET_CLIENT_LIST")),
        wm_name(c.atom("_NET_WM_NAME")),
        utf8(c.atom("UTF8_STRING")),
        pid(c.atom("_NET_WM_PID")),
        state(c.atom("_NET_WM_STATE")),
        hidden(c.atom("_NET_WM_STATE_HIDDEN")),
        above(c.atom("_NET_WM_STATE_ABOVE")),
        type(c.atom("_NET_WM_WINDOW_TYPE")),
        type_desktop(c.atom("_NET_WM_WINDOW_TYPE_DESKTOP")),
        type_dock(c.atom("_NET_WM_WINDOW_TYPE_DOCK")),
        type_notification(c.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION")) {}
};

bool contains(const std::vector<Atom>& v, Atom a) { return std::find(v.begin(), v.end(), a) != v.end(); }

// Front to back: the manager's stacking list, else the root's children.
std::vector<Window> client_windows(Connection& c, const Atoms& a) {
  Display* d = c.get();
  auto list = card32_list(d, c.root(), a.client_list_stacking, XA_WINDOW);
  if (!list || list->empty()) list = card32_list(d, c.root(), a.client_list, XA_WINDOW);
  std::vector<Window> out;
  if (list && !list->empty()) {
    out.assign(list->rbegin(), list->rend());
    return out;
  }
  Window root_ret = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, c.root(), &root_ret, &parent, &children, &n) == 0) return out;
  for (unsigned i = n; i-- > 0;) {
    XWindowAttributes attr;
    ErrorTrap trap(d);
    if (XGetWindowAttributes(d, children[i], &attr) == 0 || trap.failed()) continue;
    if (attr.override_redirect || attr.c_class == InputOnly) continue;
    out.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return out;
}

std::string window_title(Display* d, Window w, const Atoms& a) {
  if (auto s = string_prop(d, w, a.wm_name, a.utf8)) return text::lossy_utf8(*s);
  XTextProperty prop{};
  ErrorTrap trap(d);
  if (XGetWMName(d, w, &prop) == 0 || prop.value == nullptr) return {};
  std::string out;
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) >= Success && list != nullptr) {
    if (count > 0 && list[0] != nullptr) out = list[0];
    XFreeStringList(list);
  }
  XFree(prop.value);
  return text::lossy_utf8(out);
}

std::string owner_name(Display* d, Window w) {
  XClassHint hint{};
  ErrorTrap trap(d);
  if (XGetClassHint(d, w, &hint) == 0) return {};
  std::string out = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return text::lossy_utf8(out);
}

struct Entry {
  macos::Dict dict;
  bool desktop = false;
  bool on_screen = false;
};

std::optional<Entry> describe(Connection& c, Window w, const Atoms& a) {
  Display* d = c.get();
  auto geo = window_geometry(d, w);
  if (!geo) return std::nullopt;
  Entry e;
  auto state = atom_list(d, w, a.state);
  auto types = atom_list(d, w, a.type);
  e.on_screen = geo->viewable && !contains(state, a.hidden);
  e.desktop = contains(types, a.type_desktop);
  double layer = 0;
  if (e.desktop) {
    layer = -2147483623.0;
  } else if (contains(types, a.type_dock)) {
    layer = 20;
  } else if (contains(types, a.type_notification)) {
    layer = 25;
  } else if (contains(state, a.above)) {
    layer = 3;
  }
  macos::Dict bounds{
      {"X", double(geo->x)}, {"Y", double(geo->y)}, {"Width", double(geo->width)}, {"Height", double(geo->height)}};
  e.dict.emplace("kCGWindowNumber", double(w));
  e.dict.emplace("kCGWindowBounds", std::move(bounds));
  if (auto pid = card32_list(d, w, a.pid, XA_CARDINAL); pid && !pid->empty()) {
    e.dict.emplace("kCGWindowOwnerPID", double(pid->front()));
  }
  e.dict.emplace("kCGWindowOwnerName", owner_name(d, w));
  e.dict.emplace("kCGWindowName", window_title(d, w, a));
  e.dict.emplace("kCGWindowLayer", layer);
  e.dict.emplace("kCGWindowIsOnscreen", e.on_screen ? 1.0 : 0.0);
  return e;
}

}  // namespace

std::optional<WindowGeometry> window_geometry(Display* d, Window w) {
  if (w == None) return std::nullopt;
  ErrorTrap trap(d);
  XWindowAttributes attr;
  if (XGetWindowAttributes(d, w, &attr) == 0 || trap.failed()) return std::nullopt;
  WindowGeometry g;
  Window child = 0;
  if (XTranslateCoordinates(d, w, attr.root, 0, 0, &g.x, &g.y, &child) == 0 || trap.failed()) return std::nullopt;
  g.width = static_cast<unsigned>(attr.width);
  g.height = static_cast<unsigned>(attr.height);
  g.viewable = attr.map_state == IsViewable;
  return g;
}

std::vector<macos::Dict> window_dicts(Connection& c, std::uint32_t option, std::uint32_t relative_to) {
  Atoms a(c);
  std::vector<Window> windows;
  if (option & macos::k_including_window) {
    windows.push_back(relative_to);
  } else {
    windows = client_windows(c, a);
  }
  std::vector<macos::Dict> out;
  for (Window w : windows) {
    auto e = describe(c, w, a);
    if (!e) continue;
    if ((option & macos::k_on_screen_only) && !(option & macos::k_including_window) && !e->on_screen) continue;
    if ((option & macos::k_exclude_desktop) && e->desktop) continue;
    out.push_back(std::move(e->dict));
  }
  return out;
}

}  // namespace zavc::platform::x11
