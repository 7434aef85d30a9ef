#include "ui/pip/pip_controller.hpp"

#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

#include "area/screen_monitors.hpp"
#include "model/call_registry.hpp"
#include "model/session_registry.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/pip_window.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui::pip {

namespace {

constexpr std::string_view k_log = "zavlink_poc::session_win";

// Truncated toward zero, saturating, NaN 0.
std::int64_t truncated(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int64_t>(std::clamp(v, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> pip_position(const std::vector<macos::MonitorChoice>& monitors,
                                                                  int height, double scale) {
  const auto main = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
  if (main == monitors.end()) return std::nullopt;
  constexpr std::uint32_t k_max = std::numeric_limits<std::int32_t>::max();
  if (main->width > k_max || main->height > k_max) return std::nullopt;
  const std::int64_t x = std::int64_t{main->x} + main->width - (truncated(24 * scale) + truncated(480 * scale));
  const std::int64_t y = std::int64_t{main->y} + main->height - (truncated(72 * scale) + truncated(height * scale));
  return std::pair{x, y};
}

struct PipController::Window final : UiWindow {
  static Result<std::shared_ptr<Window>> create() {
    std::shared_ptr<Window> w(new Window());
    w->facade = &w->own<PipWindowFacade>();
    WindowSpec spec;
    spec.type = QStringLiteral("PipWindow");
    spec.initial.insert(QStringLiteral("pip"), QVariant::fromValue(static_cast<QObject*>(w->facade)));
    ZAVC_TRY(w->build(spec));
    return w;
  }
  PipWindowFacade* facade = nullptr;
  // The session window's updates while the picture is out.
  std::vector<QMetaObject::Connection> follow;

 private:
  Window() = default;
};

std::shared_ptr<PipController> PipController::create(PipPorts ports) {
  return std::shared_ptr<PipController>(new PipController(std::move(ports)));
}

PipController::PipController(PipPorts ports) : ports_(std::move(ports)) {
  if (!ports_.monitors) ports_.monitors = area::screen_monitors;
}

PipController::~PipController() {
  for (auto& [key, w] : open_) {
    for (const auto& c : w->follow) QObject::disconnect(c);
    w->window().hide();
  }
}

PipWindowFacade* PipController::facade(std::uint64_t key) const {
  auto it = open_.find(key);
  return it == open_.end() ? nullptr : it->second->facade;
}

UiWindow* PipController::window(std::uint64_t key) const {
  auto it = open_.find(key);
  return it == open_.end() ? nullptr : it->second.get();
}

void PipController::toggle(std::uint64_t key) {
  if (open_.count(key)) {
    back(key);
  } else {
    open(key);
  }
}

void PipController::forget(std::uint64_t key) {
  auto it = open_.find(key);
  if (it == open_.end()) return;
  auto w = std::move(it->second);
  open_.erase(it);
  for (const auto& c : w->follow) QObject::disconnect(c);
  w->window().hide();
  // Let go outside the handler that brought us here.
  QTimer::singleShot(0, [w = std::move(w)] {});
}

void PipController::open(std::uint64_t key) {
  const auto calls = ports_.calls;
  const auto state = calls ? calls->state(model::CallSide::Viewer, key) : std::nullopt;
  if (!state) return;
  auto made = Window::create();
  if (!made) {
    ZLOG_WARN(k_log, "окно в окне не создалось", log::kv("error", made.error().full()));
    return;
  }
  std::shared_ptr<Window> w = *made;
  PipWindowFacade& f = *w->facade;
  std::weak_ptr<model::CallRegistry> weak_calls = calls;
  auto sync = [&f, weak_calls, key] {
    auto r = weak_calls.lock();
    auto s = r ? r->state(model::CallSide::Viewer, key) : std::nullopt;
    if (!s) return;
    f.set_frame_width(std::max(0, s->frame_width));
    f.set_frame_height(std::max(0, s->frame_height));
    f.set_in_call(s->phase == model::CallPhase::Running);
    f.set_mic_on(s->mic == model::Microphone::On);
  };
  f.set_peer_name(QString::fromStdString(account::forms::ids_with_spaces(state->peer_name)));
  f.set_frame(calls->last_picture(key));
  sync();
  w->follow.push_back(QObject::connect(calls.get(), &model::CallRegistry::changed, &f, sync));
  w->follow.push_back(
      QObject::connect(calls.get(), &model::CallRegistry::picture, &f, [&f, key](quint64 id, const QImage& image) {
        if (id == key) f.set_frame(image);
      }));

  std::weak_ptr<PipController> weak = weak_from_this();
  QObject::connect(&f, &PipWindowFacade::return_to_session, &f, [weak, key] {
    if (auto self = weak.lock()) self->back(key);
  });
  // The buttons act on the session's call, as the call view's do.
  QObject::connect(&f, &PipWindowFacade::toggle_mic, &f, [weak_calls, key] {
    auto r = weak_calls.lock();
    auto call = r ? r->find(model::CallSide::Viewer, key) : nullptr;
    if (call) call->set_mic(call->state().mic == model::Microphone::Off);
  });
  QObject::connect(&f, &PipWindowFacade::end_call, &f, [weak_calls, key, &f] {
    auto r = weak_calls.lock();
    auto s = r ? r->state(model::CallSide::Viewer, key) : std::nullopt;
    if (s && s->phase == model::CallPhase::Running) r->hang_up(model::CallSide::Viewer, key);
    f.set_in_call(false);
  });
  QQuickWindow* qw = &w->window();
  QObject::connect(&f, &PipWindowFacade::start_move, qw, [qw] { qw->startSystemMove(); });
  QObject::connect(&f, &PipWindowFacade::start_resize, qw,
                   [qw] { qw->startSystemResize(Qt::BottomEdge | Qt::RightEdge); });
  // The window system's close puts the picture back, like the button.
  QObject::connect(qw, &QWindow::visibleChanged, &f, [weak, key, qw](bool visible) {
    auto self = weak.lock();
    if (!visible && self && self->open_.count(key) && self->open_[key]->has_window() &&
        &self->open_[key]->window() == qw)
      QTimer::singleShot(0, [weak, key] {
        if (auto s = weak.lock(); s && s->open_.count(key)) s->back(key);
      });
  });

  const QSize size = pip_window_size(state->frame_width, state->frame_height);
  qw->resize(size);
  qw->show();
  if (!qw->isVisible()) {
    ZLOG_WARN(k_log, "окно в окне не показалось", log::kv("error", "окно не на экране"));
    for (const auto& c : w->follow) QObject::disconnect(c);
    return;
  }
  if (auto monitors = ports_.monitors()) {
    const double scale = qw->devicePixelRatio() > 0 ? qw->devicePixelRatio() : 1.0;
    if (auto at = pip_position(*monitors, size.height(), scale))
      qw->setPosition(static_cast<int>(at->first / scale), static_cast<int>(at->second / scale));
  }
  std::weak_ptr<model::SessionRegistry> weak_sessions = ports_.sessions;
  if (auto session = ports_.sessions ? ports_.sessions->find(key) : nullptr) session->set_picture_out(true);
  // The host fits its pictures to where they are seen: this window now, in
  // physical pixels, and again after each resize.
  auto tell_size = [weak_sessions, key, qw] {
    auto r = weak_sessions.lock();
    auto session = r ? r->find(key) : nullptr;
    if (session) session->set_out_size(model::physical_size(qw->width(), qw->height(), qw->devicePixelRatio()));
  };
  tell_size();
  w->follow.push_back(QObject::connect(qw, &QWindow::widthChanged, &f, tell_size));
  w->follow.push_back(QObject::connect(qw, &QWindow::heightChanged, &f, tell_size));
  w->follow.push_back(QObject::connect(qw, &QWindow::screenChanged, &f, tell_size));
  ZLOG_INFO(k_log, "экран — в отдельном окне");
  open_[key] = std::move(w);
}

void PipController::back(std::uint64_t key) {
  auto it = open_.find(key);
  if (it == open_.end()) return;
  forget(key);
  if (auto session = ports_.sessions ? ports_.sessions->find(key) : nullptr) session->set_picture_out(false);
}

}  // namespace zavc::ui::pip
