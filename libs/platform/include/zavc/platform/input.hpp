// Keyboard and mouse injection for the host's input thread: the XTest
// simulator, its lazy set-up with retry and one-time notice, and the tables
// from Windows virtual-key codes (as viewers send keys) to key codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"

namespace zavc::macos {

enum class MouseButton { Left, Right, Middle };
enum class ScrollAxis { Vertical, Horizontal };

// Synthetic input on this desktop. Keys and buttons still held when the
// simulator is dropped are released.
class InputSimulator {
 public:
  virtual ~InputSimulator() = default;
  // Absolute pointer position on the root window, in pixels (X's points).
  virtual Result<void> move_to(std::int32_t x, std::int32_t y) = 0;
  virtual Result<void> button(MouseButton button, bool down) = 0;
  // Lines of wheel travel; positive scrolls down or right.
  virtual Result<void> scroll(ScrollAxis axis, std::int32_t lines) = 0;
  // A key by its Windows virtual-key code, which names a place on the
  // keyboard: the key in that place here, so this desktop's layout and the
  // group in force say what it types, as with its own keyboard; a key this
  // keyboard lacks types its keysym (vk_to_keysym). Modifiers stay down
  // until released; a release goes to the key its press went to.
  virtual Result<void> key(std::uint16_t vk, bool down) = 0;
  virtual Result<void> type_text(std::string_view utf8) = 0;
};

// Kept by the input thread for the session's life.
struct InjectionState {
  std::unique_ptr<InputSimulator> handle;
  core::SteadyTime retry_at{};  // no new attempt before this
  bool prompted = false;        // the first attempt has been made
};

// What the set-up needs from outside; tests replace the parts.
struct InputSetup {
  // Checks that injection is possible here and makes the simulator;
  // first_attempt is true once per InjectionState.
  std::function<Result<std::unique_ptr<InputSimulator>>(bool first_attempt)> open;
  std::function<void(const std::string& title, const std::string& text)> notify;
  core::Clock* clock = nullptr;
  std::atomic<bool>* notified = nullptr;  // the notice was shown (once per process)
};

// XTest on $DISPLAY, the process's clock and notifications.
InputSetup default_input_setup();

// The simulator, or null while injection is unavailable (then retried at
// most every 3 s, the warning logged each time, the notice shown once).
InputSimulator* input_init(InjectionState& state);
InputSimulator* input_init(InjectionState& state, const InputSetup& setup);

// XTest simulator on its own connection; "trusted" means the server offers XTEST.
Result<std::unique_ptr<InputSimulator>> open_xtest();

// The Mac key code of a Windows virtual key, or nothing.
std::optional<std::uint16_t> vk_to_mac_keycode(std::uint16_t vk);
// The X keysym of a Windows virtual key (Ctrl → Control, Win → Super), or nothing.
std::optional<std::uint32_t> vk_to_keysym(std::uint16_t vk);
// The XKB name of a Windows virtual key's place on the keyboard ("AC05" for
// G), or nothing.
std::optional<std::string_view> vk_to_key_name(std::uint16_t vk);
// The keysym that types one Unicode character, or nothing for control characters.
std::optional<std::uint32_t> char_to_keysym(char32_t c);

// The log line of a viewer's click dropped over a confirmation window.
void log_input_event();

// The pointer's position on the root window, or nothing when X cannot tell.
std::optional<std::pair<double, double>> mouse_location();

}  // namespace zavc::macos
