/*
 * Converts display positions to root window pixels and reports a window's rectangle to the shared
 * area's frame, keyed by owner. keep_frame_clear_of repeats tell_frame on each change of geometry
 * or visibility.
 */
#include "area/screen_monitors.hpp"

#include <QWindow>

#include <cmath>

#include "zavc/platform/frame.hpp"

namespace zavc::area {

std::vector<macos::MonitorChoice> root_monitors(const std::vector<macos::DisplayInfo>& displays) {
  auto out = macos::monitor_choices_of(displays);
  // Choices and displays are paired by index, so both lists must keep the same order.
  for (std::size_t i = 0; i < out.size() && i < displays.size(); ++i) {
    // A display at x 1440 with scale 2 lands at 2880.
    out[i].x = static_cast<std::int32_t>(std::lround(displays[i].x * displays[i].scale));
    out[i].y = static_cast<std::int32_t>(std::lround(displays[i].y * displays[i].scale));
  }
  return out;
}

Result<std::vector<macos::MonitorChoice>> screen_monitors() {
  auto displays = macos::list_displays();
  if (displays.empty()) return fail(Error("список мониторов недоступен"));
  return root_monitors(displays);
}

void tell_frame(const QWindow& w, const std::string& owner) {
  if (!w.isVisible()) {
    mac_frame::set_clear_area(owner, std::nullopt);
    return;
  }
  const QRect g = w.frameGeometry();
  const double s = w.devicePixelRatio();
  mac_frame::set_clear_area(owner, mac_frame::FrameRect{g.x() * s, g.y() * s, g.width() * s, g.height() * s});
}

void keep_frame_clear_of(QWindow& w, const std::string& owner) {
  // This connects without reporting the current place; the first report comes with the next
  // change. With the window as context, the connections end with it, so the captured reference
  // stays valid.
  for (auto changed : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
    QObject::connect(&w, changed, &w, [&w, owner](int) { tell_frame(w, owner); });
  }
  QObject::connect(&w, &QWindow::visibleChanged, &w, [&w, owner](bool) { tell_frame(w, owner); });
}

}  // namespace zavc::area
