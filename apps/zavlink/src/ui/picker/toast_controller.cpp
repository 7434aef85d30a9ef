#include "ui/picker/toast_controller.hpp"

#include <QEvent>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>
#include <limits>

#include "area/main_window_moves.hpp"
#include "area/screen_monitors.hpp"
#include "model/session_registry.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/share_toast.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui::picker {

namespace {

constexpr std::string_view k_log = "zavlink_poc::share_toast";
constexpr std::int64_t k_max = std::numeric_limits<std::int32_t>::max();

// Truncated toward zero, saturating, NaN 0.
std::int64_t truncated(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int64_t>(std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> place_toast(const std::vector<macos::MonitorChoice>& monitors,
                                                                 double scale) {
  auto m = std::find_if(monitors.begin(), monitors.end(), [](const auto& c) { return c.primary; });
  if (m == monitors.end()) m = monitors.begin();
  if (m == monitors.end() || m->width > k_max || m->height > k_max) return std::nullopt;
  const std::int64_t x = std::int64_t{m->x} + m->width - (truncated(420 * scale) + truncated(16 * scale));
  const std::int64_t y = std::int64_t{m->y} + truncated(34 * scale);
  auto fit = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), k_max));
  };
  return std::pair{fit(x), fit(y)};
}

struct ToastController::Window final : UiWindow {
  static Result<std::shared_ptr<Window>> create() {
    std::shared_ptr<Window> w(new Window());
    w->facade = &w->own<ShareToastFacade>();
    WindowSpec spec;
    spec.type = QStringLiteral("ShareToast");
    spec.initial.insert(QStringLiteral("toast"), QVariant::fromValue(static_cast<QObject*>(w->facade)));
    ZAVC_TRY(w->build(spec));
    w->window().installEventFilter(&w->own<CloseWatch>([raw = w.get()] {
      if (raw->on_close) raw->on_close();
    }));
    return w;
  }
  ShareToastFacade* facade = nullptr;
  std::function<void()> on_close;

 private:
  Window() = default;
};

std::shared_ptr<ToastController> ToastController::create(ToastDeps deps) {
  return std::shared_ptr<ToastController>(new ToastController(std::move(deps)));
}

ToastController::ToastController(ToastDeps deps) : deps_(std::move(deps)) {
  if (!deps_.monitors) deps_.monitors = area::screen_monitors;
}

ToastController::~ToastController() {
  if (window_) window_->window().hide();
}

ShareToastFacade* ToastController::facade() const { return window_ ? window_->facade : nullptr; }
UiWindow* ToastController::window() const { return window_.get(); }

void ToastController::show(std::uint64_t key, const std::string& peer_name) {
  if (!window_) {
    auto made = Window::create();
    if (!made) {
      ZLOG_WARN(k_log, "уведомление о демонстрации не создалось", log::kv("error", made.error().full()));
      return;
    }
    window_ = *made;
    std::weak_ptr<ToastController> weak = weak_from_this();
    ShareToastFacade& f = *window_->facade;
    QObject::connect(&f, &ShareToastFacade::watch, &f, [weak] {
      auto self = weak.lock();
      if (!self) return;
      const std::uint64_t s = self->session_;
      self->close();
      if (s == 0) return;
      ZLOG_INFO(k_log, "уведомление: открываю экран собеседника", log::kv("session", s));
      self->reopen(s);
    });
    QObject::connect(&f, &ShareToastFacade::dismiss, &f, [weak] {
      if (auto self = weak.lock()) {
        ZLOG_INFO(k_log, "уведомление о демонстрации закрыто");
        self->close();
      }
    });
    window_->on_close = [weak] {
      if (auto self = weak.lock()) self->session_ = 0;
    };
  }
  session_ = key;
  ShareToastFacade& f = *window_->facade;
  f.set_peer_name(QString::fromStdString(peer_name));
  place();
  window_->window().show();
  if (!window_->window().isVisible()) {
    ZLOG_WARN(k_log, "уведомление о демонстрации не показалось", log::kv("error", "окно не на экране"));
    session_ = 0;
    return;
  }
  place();
  f.set_alert_phase(!f.alert_phase());
  ZLOG_INFO(k_log, "уведомление: собеседник показывает экран", log::kv("session", key));
}

void ToastController::close() {
  session_ = 0;
  if (window_) window_->window().hide();
}

void ToastController::reopen(std::uint64_t key) {
  const auto& sessions = deps_.sessions;
  if (!sessions) return;
  auto session = sessions->find(key);
  auto w = deps_.main_window.lock();
  if (session && session->entry().in_call_view && w) {
    area::show_call_view(*w);
    return;
  }
  sessions->reopen(key);
}

void ToastController::place() {
  auto monitors = deps_.monitors();
  if (!monitors) return;
  QQuickWindow& w = window_->window();
  const double scale = w.devicePixelRatio();
  if (auto at = place_toast(*monitors, scale))
    w.setPosition(static_cast<int>(at->first / scale), static_cast<int>(at->second / scale));
}

}  // namespace zavc::ui::picker
