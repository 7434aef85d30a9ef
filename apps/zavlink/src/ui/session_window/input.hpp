// The session window's input: the gates that let pointer, buttons, wheel and
// keys through to the host (control granted there and switched on here),
// focus loss, dragged files over the picture, and the native events of the
// window behind them.
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/call.hpp"
#include "ui/session_window/logic.hpp"
#include "ui/session_window/window_core.hpp"

namespace zavc::ui::session_window {

class SessionWindowController;

class SessionInput {
 public:
  SessionInput(WindowCore& core, SessionWindowController& window) : core_(core), window_(window) {}

  // The facade's input signals and the window's native events.
  void connect();
  void disconnect();
  // Control granted by the host and switched on here, as the call's state
  // has it.
  bool allowed() const;
  // The session's right to control: the gate the session's input records pass.
  void set_gate(bool open);
  // The pointer over the picture, as fractions of it.
  void pointer_moved(double x, double y);
  void mouse_button(int button, bool pressed);
  void wheel_scrolled(double dx, double dy);
  void stage(const model::StageInput& input);
  // A key by its native (X) code and the text it types: the key where the
  // host knows it, else the printable text of a press (an on-screen
  // keyboard's character), sent while input is allowed.
  void key(std::uint32_t native, const QString& text, bool pressed);
  // A key of the window's keyboard, sent while input is allowed.
  void apply_key(std::uint8_t vk, bool pressed);
  // A character typed without a key of its own (an on-screen keyboard's),
  // sent as text while input is allowed.
  void type_text(const std::string& text);
  // The window lost the focus: the host lets go of every key and button.
  void release_keys();
  // Files dragged over the window at `at` (window coordinates): the host's
  // pointer follows them every 40 ms while control is on; none: the drag
  // left or was dropped.
  void drag_hover(std::optional<QPointF> at);
  // A point of the window (scene coordinates) as fractions of the shown
  // picture; none outside it or without a picture.
  std::optional<QPointF> picture_fraction(QPointF scene) const;
  bool drag_timer_running() const { return drag_timer_ && drag_timer_->isActive(); }

 private:
  void drag_hover_tick();

  WindowCore& core_;
  SessionWindowController& window_;
  PointerTracker pointer_;
  WheelAccumulator wheel_;
  HeldButtons buttons_;
  std::unique_ptr<QTimer> drag_timer_;  // runs while files are dragged over the window
  QPointF drag_at_;                     // where they are, in window coordinates
  std::unique_ptr<QObject> event_filter_;
};

}  // namespace zavc::ui::session_window
