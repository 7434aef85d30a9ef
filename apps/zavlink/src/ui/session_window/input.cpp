// The session window's input: pointer, buttons and wheel from the picture,
// the window's keyboard, focus loss, dragged files over the picture, and the
// native events behind them.
#include "ui/session_window/input.hpp"

#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

#include "ui/session_window/window_controller.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::session_window {

namespace {

// The native events of one session window: keys to the host, release on
// focus loss, the close button, dragged files.
class WindowEvents : public QObject {
 public:
  // Holds the controller weakly: the filter can outlive it while its own deletion is pending, and
  // a strong pointer here would keep the closed window's controller alive.
  explicit WindowEvents(std::weak_ptr<SessionWindowController> controller) : controller_(std::move(controller)) {}

  // Returns true to consume an event and false to let the window deliver it as usual. The locked
  // pointer keeps the controller alive until the handler returns, even if handling the event drops
  // the last other owner.
  bool eventFilter(QObject*, QEvent* event) override {
    auto c = controller_.lock();
    if (!c) return false;
    SessionWindowFacade& w = c->core().facade();
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // Without control, or while the chat field has the focus, the key stays with this window,
        // so chat text is not typed on the host too.
        if (!c->input().allowed() || w.chat_input_focused()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        c->input().key(key->nativeScanCode(), key->text(), event->type() == QEvent::KeyPress);
        return true;
      }
      case QEvent::FocusOut:
        c->input().release_keys();
        return false;
      case QEvent::FocusIn:
        // The window gained the focus: a share toast about it has done its job.
        if (const auto& toast = c->core().shared->share_toast) toast->close(c->core().key);
        return false;
      case QEvent::Close:
        // The window must not close by itself: the event is refused and consumed, and the
        // controller decides in close_requested() on the next turn of the event loop.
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
        c->input().drag_hover(drag->position());
        return true;
      }
      case QEvent::DragLeave:
        w.set_files_dragged_over(false);
        c->input().drag_hover(std::nullopt);
        return false;
      case QEvent::Drop: {
        w.set_files_dragged_over(false);
        c->input().drag_hover(std::nullopt);
        auto* drop = static_cast<QDropEvent*>(event);
        // Stays empty when the drop lands outside the picture; the files are queued all the same,
        // only without a place.
        std::optional<wire::OfferPoint> point;
        if (auto at = c->input().picture_fraction(drop->position())) {
          point = wire::OfferPoint{to_wire_coordinate(at->x()), to_wire_coordinate(at->y())};
        }
        bool any = false;
        if (const QMimeData* data = drop->mimeData()) {
          for (const QUrl& url : data->urls()) {
            // Links and other addresses that name no file on this computer are passed over.
            if (!url.isLocalFile()) continue;
            c->files().queue_dropped_file(std::filesystem::path(url.toLocalFile().toStdString()), point);
            any = true;
          }
        }
        // One local file is enough to accept the drop; with none it goes back to the window
        // unhandled.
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

// weak_from_this() works only once a shared pointer owns the controller, so this must not run from
// the controller's constructor: the filter and the slots would hold an empty pointer and ignore
// everything.
void SessionInput::connect() {
  auto filter = std::make_unique<WindowEvents>(window_.weak_from_this());
  core_.handle->window().installEventFilter(filter.get());
  event_filter_ = std::move(filter);
  SessionWindowFacade* w = &core_.facade();
  using W = SessionWindowFacade;
  // Wraps a handler so that the controller is locked before `this` is touched and held until the
  // handler returns; a signal that arrives after the controller has gone does nothing.
  auto weakly = [this](auto fn) {
    return [weak = window_.weak_from_this(), fn, this](auto... args) {
      if (auto keep = weak.lock()) fn(*this, args...);
    };
  };
  // Switching control off also tells the host to let go, since apply_key() sends no releases once
  // allowed() is false and a key held at that moment would stay down there.
  QObject::connect(w, &W::control_toggled, w, weakly([](SessionInput& in, bool on) {
                     in.window_.call()->change([on](model::CallState& s) { s.control.enabled = on; });
                     if (!on) in.core_.ports.link.send(wire::vm::ReleaseKeys{});
                   }));
  QObject::connect(w, &W::pointer_moved, w,
                   weakly([](SessionInput& in, double x, double y) { in.pointer_moved(x, y); }));
  QObject::connect(w, &W::mouse_button, w,
                   weakly([](SessionInput& in, int button, bool pressed) { in.mouse_button(button, pressed); }));
  QObject::connect(w, &W::wheel_scrolled, w,
                   weakly([](SessionInput& in, double dx, double dy) { in.wheel_scrolled(dx, dy); }));
}

// A second call finds no filter and returns. With the event loop running the filter is handed to
// deleteLater(); without one nobody would carry that out, so reset() deletes it right here.
void SessionInput::disconnect() {
  if (!event_filter_) return;
  if (core_.handle && core_.handle->has_window()) core_.handle->window().removeEventFilter(event_filter_.get());
  // The filter may be on the stack of this very event: dropped later.
  if (ui::loop_running()) event_filter_.release()->deleteLater();
  event_filter_.reset();
}

bool SessionInput::allowed() const {
  const model::CallControl& control = window_.call()->call().control;
  return control.granted && control.enabled;
}

void SessionInput::set_gate(bool open) {
  if (core_.ports.input_gate) core_.ports.input_gate->store(open);
}

// Runs described input through the same methods as the window's own events, so the same gates,
// held buttons and pointer tracking apply.
void SessionInput::stage(const model::StageInput& in) {
  switch (in.kind) {
    case model::StageInput::Kind::Move:
      pointer_moved(in.x, in.y);
      break;
    case model::StageInput::Kind::Button:
      mouse_button(in.button, in.down);
      break;
    case model::StageInput::Kind::Scroll:
      wheel_scrolled(in.x, in.y);
      break;
    case model::StageInput::Kind::Key:
      key(in.key, QString::fromStdString(in.text), in.down);
      break;
    case model::StageInput::Kind::LetGo:
      release_keys();
      break;
  }
}

// The gate comes before the tracker: a position that was not sent must not be remembered, or the
// first move after control comes on could be dropped as a repeat.
void SessionInput::pointer_moved(double x, double y) {
  if (!allowed()) return;
  if (auto at = pointer_.move(x, y)) core_.ports.link.send(wire::vm::MouseMove{(*at)[0], (*at)[1]});
}

// Not gated up front: allowed() only decides about presses, so a button pressed under control is
// still released on the host after control has gone.
void SessionInput::mouse_button(int button, bool pressed) {
  for (auto change : buttons_.apply(button, pressed, allowed())) {
    core_.ports.link.send(wire::vm::MouseButton{wire_button(change.button), change.pressed});
  }
}

// Scrolling while control is off is not added up either, so it can't jump out later.
void SessionInput::wheel_scrolled(double dx, double dy) {
  if (!allowed()) return;
  if (auto steps = wheel_.scroll(dx, dy)) core_.ports.link.send(wire::vm::Scroll{(*steps)[0], (*steps)[1]});
}

// A known key is sent as press and release. An unknown one can only give text, on the press alone,
// and only if every character prints, which keeps control characters away from the host.
void SessionInput::key(std::uint32_t native, const QString& text, bool pressed) {
  if (auto vk = x_key_to_vk(native)) {
    apply_key(*vk, pressed);
  } else if (pressed && !text.isEmpty() &&
             std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.isPrint(); })) {
    type_text(text.toStdString());
  }
}

void SessionInput::apply_key(std::uint8_t vk, bool pressed) {
  if (allowed()) core_.ports.link.send(wire::vm::Key{vk, pressed});
}

void SessionInput::type_text(const std::string& text) {
  if (allowed()) core_.ports.link.send(wire::vm::TextInput{text});
}

// Sent whatever allowed() says, because letting go must also work after control was taken away.
// The held buttons are forgotten with it, so their later release here sends nothing more.
void SessionInput::release_keys() {
  core_.ports.link.send(wire::vm::ReleaseKeys{});
  buttons_.clear();
}

// The first position starts the timer, later ones only move drag_at_, so the sending rate does not
// follow the rate of drag events. An empty position destroys the timer.
void SessionInput::drag_hover(std::optional<QPointF> at) {
  if (!at) {
    drag_timer_.reset();
    return;
  }
  drag_at_ = *at;
  if (drag_timer_) return;
  drag_timer_ = std::make_unique<QTimer>();
  drag_timer_->setInterval(40);
  QObject::connect(drag_timer_.get(), &QTimer::timeout, [weak = window_.weak_from_this()] {
    if (auto window = weak.lock()) window->input().drag_hover_tick();
  });
  drag_timer_->start();
}

// Shares pointer_ with ordinary moves, so a drag that rests on one spot sends its position once
// and not on each tick.
void SessionInput::drag_hover_tick() {
  if (!allowed()) return;
  auto f = picture_fraction(drag_at_);
  if (!f) return;
  if (auto at = pointer_.move(f->x(), f->y())) core_.ports.link.send(wire::vm::MouseMove{(*at)[0], (*at)[1]});
}

// Maps into the picture item's own coordinates and divides by its size: 200 across an item 800
// wide gives 0.25. Edges count as inside.
std::optional<QPointF> SessionInput::picture_fraction(QPointF scene) const {
  SessionWindowFacade& w = core_.facade();
  if (w.screen_not_transmitted() || w.frame_width() < 1) return std::nullopt;
  // The drawn picture, zoom and pan included.
  auto* picture = core_.handle->window().findChild<QQuickItem*>(QStringLiteral("remote_picture"));
  // Rules out an item not laid out yet, and with it a division by zero below.
  if (picture == nullptr || picture->width() <= 1 || picture->height() <= 1) return std::nullopt;
  const QPointF p = picture->mapFromScene(scene);
  const double x = p.x() / picture->width();
  const double y = p.y() / picture->height();
  // Written as a negated range so that a NaN fails it as well.
  if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return std::nullopt;
  return QPointF(x, y);
}

}  // namespace zavc::ui::session_window
