#include "ui/panel/placement.hpp"

#include <QCursor>
#include <QQuickItem>
#include <QQuickWindow>

#include "area/screen_monitors.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/frame.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::panel {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

// The name the frame of a shared area knows the panel's window by.
const std::string k_frame_owner = "session-panel";

class DesktopScreens final : public PanelScreens {
 public:
  Result<std::vector<macos::MonitorChoice>> monitors() const override { return area::screen_monitors(); }
  std::uint64_t changes() const override { return macos::display_changes(); }
};

class FixedScreens final : public PanelScreens {
 public:
  explicit FixedScreens(std::vector<macos::MonitorChoice> monitors) : monitors_(std::move(monitors)) {}
  Result<std::vector<macos::MonitorChoice>> monitors() const override { return monitors_; }
  std::uint64_t changes() const override { return 0; }

 private:
  std::vector<macos::MonitorChoice> monitors_;
};

}  // namespace

std::shared_ptr<PanelScreens> desktop_screens() { return std::make_shared<DesktopScreens>(); }

std::shared_ptr<PanelScreens> fixed_screens(std::vector<macos::MonitorChoice> monitors) {
  return std::make_shared<FixedScreens>(std::move(monitors));
}

std::vector<Rect> call_view_buttons(QQuickWindow& main_window) {
  std::vector<Rect> out;
  if (!main_window.isVisible()) return out;
  auto* view = main_window.findChild<QQuickItem*>(QStringLiteral("call_view_part"));
  if (!view || !view->property("active").toBool()) return out;
  const qreal scale = main_window.devicePixelRatio();
  QList<QQuickItem*> items = view->findChildren<QQuickItem*>(QStringLiteral("control_bar"));
  if (auto* header = view->findChild<QQuickItem*>(QStringLiteral("header_part"))) items.push_back(header);
  // The stage's row of the own share ("Сменить источник", "Остановить демонстрацию").
  items += view->findChildren<QQuickItem*>(QStringLiteral("toolbar"));
  for (auto* item : items) {
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0) continue;
    const QRectF r(item->mapToGlobal(QPointF(0, 0)), item->size());
    out.push_back({static_cast<std::int32_t>(r.x() * scale), static_cast<std::int32_t>(r.y() * scale),
                   static_cast<std::int32_t>(r.width() * scale), static_cast<std::int32_t>(r.height() * scale)});
  }
  return out;
}

void PanelPlacement::attach() {
  kept_.reset();
  drag_start_.reset();
  follow_screens();
  fit_and_place();
}

void PanelPlacement::detach() {
  mac_frame::set_clear_area(k_frame_owner, std::nullopt);
  drag_start_.reset();
  kept_.reset();
}

void PanelPlacement::fit_and_place() {
  if (!core_.window) return;
  QQuickWindow& w = core_.window->window();
  SessionPanelFacade& f = *core_.window->facade;
  const double scale = w.devicePixelRatio();
  // The chosen place, else where it stands: its top centre stays there.
  const std::optional<Point> at_point = core_.deps.prefs.position ? core_.deps.prefs.position : kept_;
  const int width = f.panel_width(), height = f.panel_height();
  w.resize(width, height);
  screens_seen_ = core_.deps.screens->changes();
  auto monitors = core_.deps.screens->monitors();
  if (!monitors) {
    ZLOG_WARN(k_log, "панель сеанса: мониторы не прочитаны", log::kv("error", monitors.error().full()));
    return;
  }
  // Only a panel placed afresh (no point of its own on a screen) keeps off
  // the call view: once there, it stays.
  const std::vector<Rect> keep_clear = core_.deps.keep_clear ? core_.deps.keep_clear() : std::vector<Rect>{};
  if (auto at = place_panel(*monitors, at_point, width, height, scale, keep_clear)) {
    w.setPosition(static_cast<int>(at->x / scale), static_cast<int>(at->y / scale));
    kept_ = saved_point(*at, static_cast<int>(width * scale));
  }
}

// The frame of a shared area leaves the window out wherever it goes, and
// a change of the screens puts it back on one.
void PanelPlacement::follow_screens() {
  QQuickWindow& w = core_.window->window();
  area::keep_frame_clear_of(w, k_frame_owner);
  QTimer& timer = core_.window->screens;
  timer.setInterval(k_screens_interval_ms);
  // The timer is the window's, and the window goes before this part does.
  QObject::connect(&timer, &QTimer::timeout, &w, [this] {
    if (!core_.window || core_.deps.screens->changes() == screens_seen_) return;
    QQuickWindow& w = core_.window->window();
    const QPoint before = w.position();
    // It stays where it stands while that lies whole on a screen, else it
    // is placed afresh.
    const double scale = w.devicePixelRatio();
    const Rect now{static_cast<std::int32_t>(w.x() * scale), static_cast<std::int32_t>(w.y() * scale),
                   static_cast<std::int32_t>(w.width() * scale), static_cast<std::int32_t>(w.height() * scale)};
    const auto monitors = core_.deps.screens->monitors();
    if (!monitors || !lies_on_a_monitor(*monitors, now)) kept_.reset();
    fit_and_place();
    if (w.position() != before) ZLOG_INFO(k_log, "панель сеанса перенесена: мониторы сменились");
  });
  timer.start();
}

bool PanelPlacement::begin_drag() {
  if (!core_.window) return false;
  if (core_.remote_input_recent()) {
    ZLOG_INFO(k_log, "панель сеанса: перетаскивание с того компьютера не пропущено");
    return false;
  }
  const QPoint at = core_.window->window().position();
  const QPoint pointer = QCursor::pos();
  drag_start_ = std::pair{Point{at.x(), at.y()}, Point{pointer.x(), pointer.y()}};
  return true;
}

// The window follows the pointer from where both were when the drag began
// (the offset inside the moving window would lag behind it).
void PanelPlacement::drag_moved() {
  if (!drag_start_ || !core_.window) return;
  const QPoint pointer = QCursor::pos();
  const auto& [at, from] = *drag_start_;
  core_.window->window().setPosition(at.x + pointer.x() - from.x, at.y + pointer.y() - from.y);
}

void PanelPlacement::drag_finished() {
  drag_start_.reset();
  if (!core_.window) return;
  ZLOG_INFO(k_log, "панель сеанса перетащили");
  const QQuickWindow& w = core_.window->window();
  const double scale = w.devicePixelRatio();
  const Point top_left{static_cast<std::int32_t>(w.x() * scale), static_cast<std::int32_t>(w.y() * scale)};
  core_.deps.prefs.position = saved_point(top_left, static_cast<int>(core_.window->facade->panel_width() * scale));
  fit_and_place();
  core_.save();
}

void PanelPlacement::reset_position() {
  ZLOG_INFO(k_log, "панель сеанса — на место по умолчанию");
  core_.deps.prefs.position.reset();
  core_.save();
  kept_.reset();
  fit_and_place();
}

}  // namespace zavc::ui::panel
