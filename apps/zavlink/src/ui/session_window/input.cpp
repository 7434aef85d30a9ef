// The session window's input: pointer, buttons and wheel from the picture,
// the window's keyboard, focus loss, dragged files over the picture, and the
// native events behind them.
#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include "ui/session_window/window_controller.hpp"

namespace zavc::ui::session_window {

namespace {

// The native events of one session window: keys to the host, release on
// focus loss, the close button, dragged files.
class WindowEvents : public QObject {
 public:
  explicit WindowEvents(std::weak_ptr<SessionWindowController> controller) : controller_(std::move(controller)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    auto c = controller_.lock();
    if (!c) return false;
    SessionWindowFacade& w = c->facade();
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        if (!w.control_enabled() || !w.control_granted() || w.chat_input_focused()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (auto vk = x_key_to_vk(key->nativeScanCode())) c->apply_key(*vk, event->type() == QEvent::KeyPress);
        return true;
      }
      case QEvent::FocusOut:
        c->release_keys();
        return false;
      case QEvent::FocusIn:
        c->came_into_view();
        return false;
      case QEvent::Close:
        event->ignore();
        // Closing may drop this filter: answer first, act afterwards.
        QTimer::singleShot(0, &w, [weak = controller_] {
          if (auto again = weak.lock()) again->close_requested();
        });
        return true;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Taken here: the window's own delivery finds no item that takes
        // drops and would refuse them, so a file manager could never drop.
        auto* drag = static_cast<QDropEvent*>(event);
        w.set_files_dragged_over(true);
        drag->acceptProposedAction();
        c->drag_hover(drag->position());
        return true;
      }
      case QEvent::DragLeave:
        w.set_files_dragged_over(false);
        c->drag_hover(std::nullopt);
        return false;
      case QEvent::Drop: {
        w.set_files_dragged_over(false);
        c->drag_hover(std::nullopt);
        auto* drop = static_cast<QDropEvent*>(event);
        std::optional<wire::OfferPoint> point;
        if (auto at = c->picture_fraction(drop->position())) {
          point = wire::OfferPoint{to_wire_coordinate(at->x()), to_wire_coordinate(at->y())};
        }
        bool any = false;
        if (const QMimeData* data = drop->mimeData()) {
          for (const QUrl& url : data->urls()) {
            if (!url.isLocalFile()) continue;
            c->queue_dropped_file(std::filesystem::path(url.toLocalFile().toStdString()), point);
            any = true;
          }
        }
        if (any) drop->acceptProposedAction();
        return any;
      }
      default:
        return false;
    }
  }

 private:
  std::weak_ptr<SessionWindowController> controller_;
};

}  // namespace

void SessionWindowController::install_event_filter() {
  auto filter = std::make_unique<WindowEvents>(weak_from_this());
  handle_->window().installEventFilter(filter.get());
  event_filter_ = std::move(filter);
}

bool SessionWindowController::input_allowed() { return facade().control_enabled() && facade().control_granted(); }

void SessionWindowController::connect_input() {
  SessionWindowFacade* w = &facade();
  using W = SessionWindowFacade;
  QObject::connect(w, &W::control_toggled, w, weakly([](SessionWindowController& c, bool on) {
                     c.change_call([on](model::CallState& s) { s.control.enabled = on; });
                     if (!on) c.ports_.link.send(wire::vm::ReleaseKeys{});
                   }));
  QObject::connect(w, &W::pointer_moved, w,
                   weakly([](SessionWindowController& c, double x, double y) { c.pointer_moved(x, y); }));
  QObject::connect(w, &W::mouse_button, w, weakly([](SessionWindowController& c, int button, bool pressed) {
                     c.mouse_button(button, pressed);
                   }));
  QObject::connect(w, &W::wheel_scrolled, w,
                   weakly([](SessionWindowController& c, double dx, double dy) { c.wheel_scrolled(dx, dy); }));
}

void SessionWindowController::pointer_moved(double x, double y) {
  if (!input_allowed()) return;
  if (auto at = pointer_.move(x, y)) ports_.link.send(wire::vm::MouseMove{(*at)[0], (*at)[1]});
}

void SessionWindowController::mouse_button(int button, bool pressed) {
  for (auto change : buttons_.apply(button, pressed, input_allowed())) {
    ports_.link.send(wire::vm::MouseButton{wire_button(change.button), change.pressed});
  }
}

void SessionWindowController::wheel_scrolled(double dx, double dy) {
  if (!input_allowed()) return;
  if (auto steps = wheel_.scroll(dx, dy)) ports_.link.send(wire::vm::Scroll{(*steps)[0], (*steps)[1]});
}

void SessionWindowController::apply_key(std::uint8_t vk, bool pressed) {
  if (input_allowed()) ports_.link.send(wire::vm::Key{vk, pressed});
}

void SessionWindowController::release_keys() {
  ports_.link.send(wire::vm::ReleaseKeys{});
  buttons_.clear();
}

void SessionWindowController::drag_hover(std::optional<QPointF> at) {
  if (!at) {
    drag_timer_.reset();
    return;
  }
  drag_at_ = *at;
  if (drag_timer_) return;
  drag_timer_ = std::make_unique<QTimer>();
  drag_timer_->setInterval(40);
  QObject::connect(drag_timer_.get(), &QTimer::timeout, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->drag_hover_tick();
  });
  drag_timer_->start();
}

void SessionWindowController::drag_hover_tick() {
  if (!input_allowed()) return;
  auto f = picture_fraction(drag_at_);
  if (!f) return;
  if (auto at = pointer_.move(f->x(), f->y())) ports_.link.send(wire::vm::MouseMove{(*at)[0], (*at)[1]});
}

std::optional<QPointF> SessionWindowController::picture_fraction(QPointF scene) {
  SessionWindowFacade& w = facade();
  if (w.screen_not_transmitted() || w.frame_width() < 1) return std::nullopt;
  // The drawn picture, zoom and pan included.
  auto* picture = handle_->window().findChild<QQuickItem*>(QStringLiteral("remote_picture"));
  if (picture == nullptr || picture->width() <= 1 || picture->height() <= 1) return std::nullopt;
  const QPointF p = picture->mapFromScene(scene);
  const double x = p.x() / picture->width();
  const double y = p.y() / picture->height();
  if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return std::nullopt;
  return QPointF(x, y);
}

}  // namespace zavc::ui::session_window
