// Remote input on the host: the session's input thread replays the viewer's
// mouse and keyboard commands on this desktop while input applies, pausing
// while the owner uses the mouse and keeping out of the program's own
// question windows; whatever it pressed it releases when input stops.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/capture_control.hpp"
#include "host/capture_plan.hpp"
#include "host/owner_activity.hpp"
#include "host/prompt_guard.hpp"
#include "zavc/core/thread_channel.hpp"
#include "zavc/core/threads.hpp"
#include "zavc/platform/displays.hpp"
#include "zavc/platform/input.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::host {

// The input kinds of ViewerMsg (MouseMove, MouseButton, Scroll, Key,
// ReleaseKeys, TextInput); the thread drops every other kind.
using InputEvent = wire::ViewerMsg;
using InputSender = core::ThreadChannel<InputEvent>::Sender;
using InputReceiver = core::ThreadChannel<InputEvent>::Receiver;
inline std::pair<InputSender, InputReceiver> make_input_channel() { return core::ThreadChannel<InputEvent>::make(); }

// What the input thread uses of the desktop; empty members take the real one.
struct InputEnv {
  OwnerActivity* activity = nullptr;       // null: a record of the thread's own
  const PromptWindows* prompts = nullptr;  // null: none registered, titles only
  std::shared_ptr<const void> keeps;       // holds the two above for the thread's life
  std::function<macos::InputSimulator*(macos::InjectionState&)> injector;
  std::function<std::vector<macos::DisplayInfo>()> displays;
  std::function<bool()> prompt_in_front;
  std::function<bool(double, double)> point_in_prompt;
};

// Where MouseMove(x, y) (0..65535 across the selected monitor) puts the
// pointer, in screen points; nothing without a usable monitor or display.
std::optional<ScreenPoint> pointer_target(const std::vector<Monitor>& monitors, std::uint8_t selected,
                                          const std::vector<macos::DisplayInfo>& displays, std::uint16_t x,
                                          std::uint16_t y);

// The input thread's state and its handling of one event at a time.
class InputApplier {
 public:
  InputApplier(std::shared_ptr<const CaptureControl> session, InputEnv env);
  void handle(const InputEvent& event);
  // The thread's end: releases what it holds and drops the simulator.
  void finish();

  const std::vector<std::uint16_t>& held_keys() const { return held_keys_; }
  bool owner_paused() const { return paused_; }

 private:
  Result<void> dispatch(const InputEvent& event);
  Result<void> mouse_move(const wire::vm::MouseMove& m);
  Result<void> mouse_button(const wire::vm::MouseButton& b);
  Result<void> scroll(const wire::vm::Scroll& s);
  Result<void> key(const wire::vm::Key& k);
  Result<void> type_text(const wire::vm::TextInput& t);
  void release_held_keys();
  // A remote button is up again.
  void let_go(std::uint64_t button_bit);
  void blocked();
  macos::InputSimulator* injector();
  bool pointer_in_prompt() const;

  std::shared_ptr<const CaptureControl> session_;
  InputEnv env_;
  std::unique_ptr<OwnerActivity> own_activity_;
  OwnerActivity& activity_;
  PromptWindows no_prompts_;
  bool disabled_ = false;  // started under the self-test: injects nothing
  std::optional<ScreenPoint> last_pointer_;
  std::vector<std::uint16_t> held_keys_;
  std::array<bool, 3> held_buttons_{};  // left, right, middle
  macos::InjectionState injection_;
  bool paused_ = false;
  bool release_pending_ = true;
};

// The thread body: applies events until every sender is gone or stop is
// requested, then lets go of what it holds.
void input_thread(InputReceiver receiver, std::shared_ptr<const CaptureControl> session, InputEnv env = {},
                  std::stop_token stop = {});
// Starts input_thread as the thread "zavc-input", owned by `owner`.
Result<void> spawn_input(core::ThreadGroup& owner, InputReceiver receiver,
                         std::shared_ptr<const CaptureControl> session, InputEnv env = {});

}  // namespace zavc::host
