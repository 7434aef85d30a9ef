/*
 * Holds the rules of the session window that need no window: turning pointer, wheel, buttons and
 * keys into wire values, wording the status texts, and keeping the transfer list. TransferList
 * stores the rows, while IncomingFiles and OutgoingFiles keep the counts behind them and find
 * their rows by kind and number. An outgoing batch goes through offer(), answer(), the sender's
 * reports and then result() for its files; an incoming one gathers offers and items in whichever
 * order they come. Rows can be pushed out of the list at any time, so a missing row never stops
 * the bookkeeping.
 */
#include "ui/session_window/logic.hpp"

#include "zavc/account/forms.hpp"
#include "zavc/core/text.hpp"
#include "zavc/sign/device_id.hpp"

#include "area/byte_size.hpp"
#include "zavc/core/log.hpp"
#include "zavc/wire/names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <unordered_map>

namespace zavc::ui::session_window {

// Maps 0..1 onto the full 16-bit range, rounding to the nearest step: 0.5 becomes 32767.5 and so
// 32768, and 1.5 is cut to 65535. The negated test sends NaN to 0 along with zero and negative
// values; converting a NaN to an integer would be undefined.
std::uint16_t to_wire_coordinate(double fraction) {
  if (!(fraction > 0)) return 0;
  const double v = std::round(std::min(fraction, 1.0) * 65535.0);
  return static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
}

// Compares after rounding to wire steps, so a movement too small to change either coordinate on
// the host sends nothing.
std::optional<std::array<std::uint16_t, 2>> PointerTracker::move(double x, double y) {
  const std::array<std::uint16_t, 2> at{to_wire_coordinate(x), to_wire_coordinate(y)};
  if (last_ == at) return std::nullopt;
  last_ = at;
  return at;
}

// Turns scroll distance into whole steps of 60 units and keeps the remainder per axis: two scrolls
// of 30 give nothing and then one step, so slow touchpad scrolling is not lost.
std::optional<std::array<std::int16_t, 2>> WheelAccumulator::scroll(double dx, double dy) {
  auto take = [](double& rest, double delta) {
    // A NaN or infinite delta is left out, since adding it once would spoil the remainder for
    // every later scroll.
    if (std::isfinite(delta)) rest += delta / 60.0;
    // Truncation goes towards zero, so both directions behave alike: -90 is -1.5 steps, of which
    // -1 is sent and -0.5 stays.
    const double steps = std::trunc(rest);
    rest -= steps;
    return steps;
  };
  const double sx = take(rest_x_, dx);
  const double sy = take(rest_y_, dy);
  if (sx == 0 && sy == 0) return std::nullopt;
  // The limit of 50 steps applies after the remainder was reduced, so the surplus is dropped and
  // not sent later: 6000 units are 100 steps, and 50 go out.
  return std::array<std::int16_t, 2>{static_cast<std::int16_t>(std::clamp(sx, -50.0, 50.0)),
                                     static_cast<std::int16_t>(std::clamp(sy, -50.0, 50.0))};
}

// The window counts right as 2 and middle as 3, the wire the other way round. Other numbers pass
// through unchanged; HeldButtons::apply() gives only 1 to 3.
std::uint8_t wire_button(int window_button) {
  // Left keeps its number; the other two trade places.
  constexpr int k_window_right = 2, k_window_middle = 3;
  constexpr std::uint8_t k_wire_middle = 2, k_wire_right = 3;
  if (window_button == k_window_right) return k_wire_right;
  if (window_button == k_window_middle) return k_wire_middle;
  return static_cast<std::uint8_t>(window_button);
}

// Returns the changes the host must hear about, given what it was already told. held_ mirrors the
// presses that were let through, so each of them is followed by at most one release.
std::vector<ButtonChange> HeldButtons::apply(int button, bool pressed, bool may_press) {
  std::vector<ButtonChange> out;
  // Button 0 stands for all of them: every held button is released, in the order 1 to 3, and the
  // ones not held are not mentioned.
  if (button == 0) {
    for (int b = 1; b <= 3; ++b) {
      if (held_[b - 1]) out.push_back({b, false});
    }
    held_ = {};
    return out;
  }
  if (button < 1 || button > 3) return out;
  // Only presses need permission. A refused press is not recorded as held, so its release is
  // swallowed by the comparison below.
  if (pressed && !may_press) return out;
  bool& flag = held_[button - 1];
  // A repeated press, or a release without a press that went out, changes nothing and is not sent.
  if (flag == pressed) return out;
  flag = pressed;
  out.push_back({button, pressed});
  return out;
}

namespace {

// Key names to Windows virtual-key codes, built on the first call and then shared. The views used
// as keys point at string literals, so they stay valid; a name built at run time must not be put
// in here.
const std::unordered_map<std::string_view, std::uint8_t>& vk_table() {
  static const auto table = [] {
    std::unordered_map<std::string_view, std::uint8_t> t;
    static const char* letters[] = {"KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
                                    "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
                                    "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
    // Letters have consecutive codes from 0x41, so the array must stay in alphabetical order: KeyC
    // is entry 2 and gets 0x43.
    for (int i = 0; i < 26; ++i) t[letters[i]] = static_cast<std::uint8_t>(0x41 + i);
    static const char* digits[] = {"Digit0", "Digit1", "Digit2", "Digit3", "Digit4",
                                   "Digit5", "Digit6", "Digit7", "Digit8", "Digit9"};
    static const char* numpad[] = {"Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
                                   "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9"};
    // Number pad digits get codes of their own, 0x60 to 0x69, apart from the digit row's 0x30 to
    // 0x39. Numpad7 is thus 0x67 whatever the state of NumLock here.
    for (int i = 0; i < 10; ++i) {
      t[digits[i]] = static_cast<std::uint8_t>(0x30 + i);
      t[numpad[i]] = static_cast<std::uint8_t>(0x60 + i);
    }
    static const char* fkeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    // F1 to F12 run from 0x70 to 0x7B without a gap.
    for (int i = 0; i < 12; ++i) t[fkeys[i]] = static_cast<std::uint8_t>(0x70 + i);
    // Keys whose codes follow no run. Enter and NumpadEnter share 0x0D, so the host can't tell
    // them apart by the code; left and right Shift, Control and Alt do have separate codes.
    const std::pair<const char*, std::uint8_t> rest[] = {
        {"Backquote", 0xC0},
        {"Minus", 0xBD},
        {"Equal", 0xBB},
        {"BracketLeft", 0xDB},
        {"BracketRight", 0xDD},
        {"Backslash", 0xDC},
        {"Semicolon", 0xBA},
        {"Quote", 0xDE},
        {"Comma", 0xBC},
        {"Period", 0xBE},
        {"Slash", 0xBF},
        {"IntlBackslash", 0xE2},
        {"IntlRo", 0xC1},
        {"Backspace", 0x08},
        {"Tab", 0x09},
        {"Enter", 0x0D},
        {"Space", 0x20},
        {"CapsLock", 0x14},
        {"Escape", 0x1B},
        {"ShiftLeft", 0xA0},
        {"ShiftRight", 0xA1},
        {"AltLeft", 0xA4},
        {"AltRight", 0xA5},
        // A Linux keyboard's Control is Control on the host and its Super
        // key the Windows key (the Command-key swap is for Mac keyboards).
        {"ControlLeft", 0xA2},
        {"ControlRight", 0xA3},
        {"MetaLeft", 0x5B},
        {"MetaRight", 0x5C},
        {"ContextMenu", 0x5D},
        {"Insert", 0x2D},
        {"Delete", 0x2E},
        {"Home", 0x24},
        {"End", 0x23},
        {"PageUp", 0x21},
        {"PageDown", 0x22},
        {"Help", 0x2F},
        {"ArrowLeft", 0x25},
        {"ArrowUp", 0x26},
        {"ArrowRight", 0x27},
        {"ArrowDown", 0x28},
        {"NumLock", 0x90},
        {"NumpadAdd", 0x6B},
        {"NumpadSubtract", 0x6D},
        {"NumpadMultiply", 0x6A},
        {"NumpadDivide", 0x6F},
        {"NumpadDecimal", 0x6E},
        {"NumpadEnter", 0x0D},
        {"PrintScreen", 0x2C},
        {"ScrollLock", 0x91},
        {"Pause", 0x13},
        {"MediaPlayPause", 0xB3},
        {"MediaStop", 0xB2},
        {"MediaTrackNext", 0xB0},
        {"MediaTrackPrevious", 0xB1},
        {"AudioVolumeMute", 0xAD},
        {"AudioVolumeDown", 0xAE},
        {"AudioVolumeUp", 0xAF}};
    for (const auto& [code, vk] : rest) t[code] = vk;
    return t;
  }();
  return table;
}

// Linux input-event codes of the keys above; X adds 8.
const std::unordered_map<std::uint32_t, std::string_view>& evdev_table() {
  // Codes follow the key's position on the keyboard and not the character it types, so a key keeps
  // its name under any layout. NumpadEqual, IntlYen and F13 are named here but have no entry in
  // vk_table(), so key_to_vk() finds nothing for them.
  static const std::unordered_map<std::uint32_t, std::string_view> table = {{1, "Escape"},
                                                                            {2, "Digit1"},
                                                                            {3, "Digit2"},
                                                                            {4, "Digit3"},
                                                                            {5, "Digit4"},
                                                                            {6, "Digit5"},
                                                                            {7, "Digit6"},
                                                                            {8, "Digit7"},
                                                                            {9, "Digit8"},
                                                                            {10, "Digit9"},
                                                                            {11, "Digit0"},
                                                                            {12, "Minus"},
                                                                            {13, "Equal"},
                                                                            {14, "Backspace"},
                                                                            {15, "Tab"},
                                                                            {16, "KeyQ"},
                                                                            {17, "KeyW"},
                                                                            {18, "KeyE"},
                                                                            {19, "KeyR"},
                                                                            {20, "KeyT"},
                                                                            {21, "KeyY"},
                                                                            {22, "KeyU"},
                                                                            {23, "KeyI"},
                                                                            {24, "KeyO"},
                                                                            {25, "KeyP"},
                                                                            {26, "BracketLeft"},
                                                                            {27, "BracketRight"},
                                                                            {28, "Enter"},
                                                                            {29, "ControlLeft"},
                                                                            {30, "KeyA"},
                                                                            {31, "KeyS"},
                                                                            {32, "KeyD"},
                                                                            {33, "KeyF"},
                                                                            {34, "KeyG"},
                                                                            {35, "KeyH"},
                                                                            {36, "KeyJ"},
                                                                            {37, "KeyK"},
                                                                            {38, "KeyL"},
                                                                            {39, "Semicolon"},
                                                                            {40, "Quote"},
                                                                            {41, "Backquote"},
                                                                            {42, "ShiftLeft"},
                                                                            {43, "Backslash"},
                                                                            {44, "KeyZ"},
                                                                            {45, "KeyX"},
                                                                            {46, "KeyC"},
                                                                            {47, "KeyV"},
                                                                            {48, "KeyB"},
                                                                            {49, "KeyN"},
                                                                            {50, "KeyM"},
                                                                            {51, "Comma"},
                                                                            {52, "Period"},
                                                                            {53, "Slash"},
                                                                            {54, "ShiftRight"},
                                                                            {55, "NumpadMultiply"},
                                                                            {56, "AltLeft"},
                                                                            {57, "Space"},
                                                                            {58, "CapsLock"},
                                                                            {59, "F1"},
                                                                            {60, "F2"},
                                                                            {61, "F3"},
                                                                            {62, "F4"},
                                                                            {63, "F5"},
                                                                            {64, "F6"},
                                                                            {65, "F7"},
                                                                            {66, "F8"},
                                                                            {67, "F9"},
                                                                            {68, "F10"},
                                                                            {69, "NumLock"},
                                                                            {70, "ScrollLock"},
                                                                            {71, "Numpad7"},
                                                                            {72, "Numpad8"},
                                                                            {73, "Numpad9"},
                                                                            {74, "NumpadSubtract"},
                                                                            {75, "Numpad4"},
                                                                            {76, "Numpad5"},
                                                                            {77, "Numpad6"},
                                                                            {78, "NumpadAdd"},
                                                                            {79, "Numpad1"},
                                                                            {80, "Numpad2"},
                                                                            {81, "Numpad3"},
                                                                            {82, "Numpad0"},
                                                                            {83, "NumpadDecimal"},
                                                                            {86, "IntlBackslash"},
                                                                            {87, "F11"},
                                                                            {88, "F12"},
                                                                            {89, "IntlRo"},
                                                                            {96, "NumpadEnter"},
                                                                            {97, "ControlRight"},
                                                                            {98, "NumpadDivide"},
                                                                            {99, "PrintScreen"},
                                                                            {100, "AltRight"},
                                                                            {102, "Home"},
                                                                            {103, "ArrowUp"},
                                                                            {104, "PageUp"},
                                                                            {105, "ArrowLeft"},
                                                                            {106, "ArrowRight"},
                                                                            {107, "End"},
                                                                            {108, "ArrowDown"},
                                                                            {109, "PageDown"},
                                                                            {110, "Insert"},
                                                                            {111, "Delete"},
                                                                            {113, "AudioVolumeMute"},
                                                                            {114, "AudioVolumeDown"},
                                                                            {115, "AudioVolumeUp"},
                                                                            {117, "NumpadEqual"},
                                                                            {119, "Pause"},
                                                                            {124, "IntlYen"},
                                                                            {125, "MetaLeft"},
                                                                            {126, "MetaRight"},
                                                                            {127, "ContextMenu"},
                                                                            {138, "Help"},
                                                                            {163, "MediaTrackNext"},
                                                                            {164, "MediaPlayPause"},
                                                                            {165, "MediaTrackPrevious"},
                                                                            {166, "MediaStop"},
                                                                            {183, "F13"}};
  return table;
}

}  // namespace

// The name must match exactly, case included. A name without a code gives an empty result and not
// a zero, which would look like a code.
std::optional<std::uint8_t> key_to_vk(std::string_view code) {
  const auto& t = vk_table();
  auto it = t.find(code);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

// Undoes X's offset of 8: keycode 38 becomes 30, which is KeyA, and key_to_vk() makes 0x41 of
// that. Codes below 8 are refused first, since the unsigned subtraction would wrap round to a huge
// number.
std::string_view x_keycode_to_code(std::uint32_t keycode) {
  if (keycode < 8) return {};
  const auto& t = evdev_table();
  auto it = t.find(keycode - 8);
  return it == t.end() ? std::string_view{} : it->second;
}

// Pairs the request's next state with a flag that is true only for a grant. An answer with no case
// of its own ends as Unavailable, so an unexpected value can't pass for permission.
ControlAnswerEffect control_answer_effect(ui::ControlReply::Value answer) {
  switch (answer) {
    case ui::ControlReply::Asked:
      return {ui::ControlRequest::Waiting, false};
    case ui::ControlReply::Granted:
      return {ui::ControlRequest::Idle, true};
    case ui::ControlReply::Refused:
      return {ui::ControlRequest::Refused, false};
    default:
      return {ui::ControlRequest::Unavailable, false};
  }
}

// Caps the value at the largest int: 4294967295 becomes 2147483647, where a plain cast would turn
// it negative.
int time_left_seconds(std::uint32_t left) {
  constexpr std::uint32_t k_max = 2147483647u;
  return static_cast<int>(std::min(left, k_max));
}

std::string fps_text(std::uint64_t frames) { return fmt::format("{}", frames); }

// Bytes per second to megabits with one decimal: 1250000 gives 10,0. fmt writes a point here
// whatever the locale, so swapping it for a comma is enough.
std::string bitrate_text(std::uint64_t bytes_per_second) {
  std::string s = fmt::format("{:.1f}", static_cast<double>(bytes_per_second) * 8.0 / 1'000'000.0);
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// Whole milliseconds, cut and not rounded: 1.9 ms shows as 1, and anything under a millisecond as
// 0.
std::string latency_text(std::chrono::nanoseconds rtt) {
  return fmt::format("{}", std::chrono::duration_cast<std::chrono::milliseconds>(rtt).count());
}

// Index 0 with the name \\.\DISPLAY1 gives "1 · DISPLAY1". The device prefix of Windows names is
// taken off as often as it occurs, and if nothing is left the label falls back to the number
// alone.
std::string monitor_label(std::size_t index, std::string_view name) {
  constexpr std::string_view k_prefix = "\\\\.\\";
  while (name.starts_with(k_prefix)) name.remove_prefix(k_prefix.size());
  if (name.empty()) return fmt::format("Монитор {}", index + 1);
  return fmt::format("{} · {}", index + 1, name);
}

std::string monitor_note(const wire::MonitorInfo& m) {
  return fmt::format("{} × {}{}", m.width, m.height, m.primary ? " · основной" : "");
}

std::string screen_size_text(std::uint32_t width, std::uint32_t height) { return fmt::format("{}×{}", width, height); }

std::string link_details(int width, int height, bool h264) {
  return fmt::format("{} × {} · {}", width, height, h264 ? "H.264" : "JPEG");
}

// The missing right is tested first: without it the text says so and does not mention the host's
// own switch, which would make no difference.
std::string control_status_text(bool control_right, bool input_on_host) {
  if (!control_right) return std::string(k_not_allowed);
  return input_on_host ? std::string(k_allowed) : "Выключено на том ПК";
}

// Needs both the right and a host that takes files. With the right alone the text blames the other
// side's support, not a permission.
std::string files_status_text(bool files_right, bool files_accepted) {
  if (files_right && files_accepted) return std::string(k_allowed);
  if (files_right) return "Не поддерживается там";
  return std::string(k_not_allowed);
}

// Reports the first obstacle in order: sound impossible, switched off here, nothing arriving. When
// it is impossible, output_here tells the sides apart: with an output here the lack is there,
// otherwise it is on this computer.
std::string sound_status_text(const SoundStatus& s) {
  if (!s.possible) return s.output_here ? "Нет там" : "Нет вывода здесь";
  if (!s.on) return "Выключен";
  if (!s.flowing) return "Нет звука там";
  return s.native ? "Включён" : "Включён · старая Windows там";
}

// Only the state without a call leaves the second text empty. The peer's microphone matters only
// while the call runs, and a state not listed is worded as missing sound equipment there.
CallTexts call_texts(ui::CallStatus::Value call_state, bool peer_mic_on) {
  switch (call_state) {
    case ui::CallStatus::NoCall:
      return {"Звонок завершён", ""};
    case ui::CallStatus::Asking:
      return {"Звоним…", "Звоним…"};
    case ui::CallStatus::Running:
      if (peer_mic_on) return {"Идёт звонок", "Идёт"};
      return {"Идёт звонок · там микрофон выключен", "Идёт · там микрофон выкл"};
    case ui::CallStatus::Declined:
      return {"Не ответили", "Не ответили"};
    default:
      return {"Там нет микрофона или звука", "Там нет микрофона или звука"};
  }
}

// Replaces the hyphens of each ID of the form 123-456-789 inside a longer text, giving 123 456
// 789. A hyphen and a blank are both one byte, so the length and the positions after it stay the
// same.
std::string ids_with_spaces(std::string_view text) {
  std::string out(text);
  // Answers false past the end, so the checks that look beyond the match need no bounds test of
  // their own.
  auto digit = [&](std::size_t i) { return i < out.size() && out[i] >= '0' && out[i] <= '9'; };
  for (std::size_t i = 0; i + 11 <= out.size(); ++i) {
    // A digit or hyphen just before means this is the middle of a longer number: 1123-456-789 is
    // left as it is.
    if (i > 0 && (digit(i - 1) || out[i - 1] == '-')) continue;
    bool match = true;
    for (std::size_t k = 0; k < 11 && match; ++k) {
      match = (k == 3 || k == 7) ? out[i + k] == '-' : digit(i + k);
    }
    // The same rule on the right side, so 123-456-789-0 is not touched either.
    if (!match || digit(i + 11) || (i + 11 < out.size() && out[i + 11] == '-')) continue;
    out[i + 3] = ' ';
    out[i + 7] = ' ';
    // Together with the loop's own step this moves 11 places, to the first character after the ID.
    i += 10;
  }
  return out;
}

// Unpacks the host's session message into what the window shows. The monitor names and notes are
// filled in step, so one index serves both lists.
InfoView info_view(const wire::hm::SessionInfo& info) {
  InfoView v;
  for (std::size_t i = 0; i < info.monitors.size(); ++i) {
    v.monitors.push_back(monitor_label(i, info.monitors[i].name));
    v.monitor_notes.push_back(monitor_note(info.monitors[i]));
  }
  v.selected_monitor = info.monitor;
  // The host's index is checked before use. If it points past the list, the resolution is left
  // unset while selected_monitor still carries the number as it came.
  if (info.monitor < info.monitors.size()) {
    const auto& m = info.monitors[info.monitor];
    v.resolution = screen_size_text(m.width, m.height);
  }
  // Each capability is a bit of its own, so a host that doesn't set one simply shows without it.
  // The screen exchange bit is in more_flags, where 0x01 means something else than in flags.
  v.input_on_host = (info.flags & 0x01) != 0;
  v.clipboard_on_host = (info.flags & 0x02) != 0;
  v.files_accepted = (info.flags & 0x04) != 0;
  v.chat = (info.flags & 0x08) != 0;
  v.folders = (info.flags & 0x10) != 0;
  v.sound = (info.flags & 0x40) != 0;
  v.screen_exchange = (info.more_flags & 0x01) != 0;
  return v;
}

// ---- The window's transfer list ----

void TransferList::push(TransferKind kind, std::uint32_t number, TransferRow row) {
  if (rows_.size() >= k_rows) {
    // keys_ and rows_ belong together by index, so each removal or addition must be done to both.
    // A pointer taken from find() must not be used after a push, since its row may be the one
    // dropped here.
    keys_.erase(keys_.begin());
    rows_.erase(rows_.begin());
  }
  keys_.push_back({kind, number});
  // A running number that stays with the row while its index shifts as older rows go.
  row.key = ++next_key_;
  rows_.push_back(std::move(row));
}

// Leads from a row's running number back to the kind and number its transfer goes by; empty when
// the row has been pushed out.
std::optional<TransferList::Key> TransferList::find_key(std::uint32_t key) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].key == key) return keys_[i];
  }
  return std::nullopt;
}

// Marks the row as cancelled besides failing it. Later events look at that flag, or at the ended
// state, so a late error or result doesn't replace the cancelled text.
void transfer_cancelled(TransferRow& row) {
  row.detail = std::string(k_transfer_cancelled);
  row.state = TransferState::Failed;
  row.cancelled = true;
}

// Null is an ordinary answer: the row may have been pushed out while its transfer still runs, so
// callers must check. Numbers are told apart by kind, so a file and a batch may share one.
TransferRow* TransferList::find(TransferKind kind, std::uint32_t number) {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].kind == kind && keys_[i].number == number) return &rows_[i];
  }
  return nullptr;
}

namespace {

// Anything but Running counts, Waiting included. The single-file functions below use it, and rows
// of files to be sent start as Running.
bool ended(const TransferRow& row) { return row.state != TransferState::Running; }

std::string sizes_text(std::uint64_t sent, std::uint64_t total) {
  return fmt::format("{} из {}", area::format_size(sent), area::format_size(total));
}

}  // namespace

// A file of zero bytes counts as complete at once, which also avoids dividing by zero.
void file_progress(TransferRow& row, std::uint64_t sent, std::uint64_t total) {
  if (ended(row)) return;
  row.progress = total > 0 ? static_cast<float>(static_cast<double>(sent) / static_cast<double>(total)) : 1.0f;
  row.detail = sizes_text(sent, total);
}

// Fills the bar but leaves the state alone; OutgoingFiles::result() ends the row when the host
// answers.
void file_sent(TransferRow& row) {
  if (ended(row)) return;
  // Still running: the host has not said it saved the file.
  row.progress = 1.0f;
  row.detail = "отправлен…";
}

// The first ending stands: a row already cancelled, failed or saved keeps its text. Stopping on
// the other side is worded apart from a plain error.
void file_failed(TransferRow& row, bool stopped_there) {
  if (ended(row)) return;
  row.detail = stopped_there ? std::string(files::k_stopped_there_text) : "ошибка";
  row.state = TransferState::Failed;
}

// The bar follows bytes when the total is known and otherwise the number of files. The text shows
// sizes for a single file, and percent with a count for more.
void batch_progress(TransferRow& row, std::uint32_t done, std::uint32_t count, std::uint64_t sent,
                    std::uint64_t total) {
  if (total > 0) {
    row.progress = static_cast<float>(static_cast<double>(sent) / static_cast<double>(total));
  } else {
    // An empty batch would divide by zero, hence the lower bound of 1.
    row.progress = static_cast<float>(done) / static_cast<float>(std::max<std::uint32_t>(count, 1));
  }
  if (count < 2) {
    row.detail = sizes_text(sent, total);
  } else {
    // Multiplied in 128 bits because sent * 100 could overflow 64 for very large amounts. 750 of
    // 1000 bytes with 1 of 4 files done reads "75 % · 1 из 4".
    const std::uint64_t percent =
        total > 0 ? static_cast<std::uint64_t>((static_cast<unsigned __int128>(sent) * 100) / total) : 100;
    row.detail = fmt::format("{} % · {} из {}", percent, done, count);
  }
}

// Sent but not yet saved, so the state is left as it is; the host's results for the files bring
// the ending.
void batch_sent(TransferRow& row) {
  row.detail = "сохраняется…";
  row.progress = 1.0f;
}

// Only a cancelled row is left alone. Waiting rows must be reachable too, so the ended() test of
// the single files is not used here.
void batch_failed(TransferRow& row, bool stopped_there) {
  if (row.cancelled) return;
  row.detail = stopped_there ? std::string(files::k_stopped_there_text) : "связь прервалась";
  row.state = TransferState::Failed;
}

// Finds the record or starts one with nothing counted, which lets items come before their offer.
// The reference holds only until the next call, since adding or removing a record may move the
// others.
IncomingFiles::Batch& IncomingFiles::batch_record(std::uint32_t number) {
  for (Batch& b : batches_) {
    if (b.number == number) return b;
  }
  // An offer whose items never come would stay for good: the oldest goes.
  if (batches_.size() >= k_max_batches) batches_.erase(batches_.begin());
  batches_.push_back(Batch{.number = number});
  return batches_.back();
}

// Supplies the name and the expected count. If items came first the row is already there under a
// general name and is renamed; files counted so far are kept, so refresh() may even finish the
// batch right away.
void IncomingFiles::offer(std::uint32_t batch, std::string label, std::uint32_t count) {
  Batch& b = batch_record(batch);
  b.label = std::move(label);
  b.count = count;
  if (TransferRow* row = list_.find(TransferKind::IncomingBatch, batch)) {
    row->name = b.label;
  } else {
    list_.push(TransferKind::IncomingBatch, batch,
               {fmt::format("получение · {} из {}", b.saved + b.failed, b.count), b.label, 0, TransferState::Running});
  }
  refresh(batch);
}

// Counts one file of a batch as saved or failed; only saved ones add to the bytes shown at the
// end. Without an offer a row with a general name stands in until the real label arrives.
void IncomingFiles::item(std::uint32_t batch, std::uint64_t size, bool saved) {
  Batch& b = batch_record(batch);
  if (saved) {
    ++b.saved;
    b.bytes += size;
  } else {
    ++b.failed;
  }
  if (!list_.find(TransferKind::IncomingBatch, batch)) {
    list_.push(TransferKind::IncomingBatch, batch,
               {"получение…", "Файлы от того компьютера", 0, TransferState::Running});
  }
  refresh(batch);
}

// For a file that belongs to no batch. It arrives with its outcome known, so the row is added
// finished, under a number counted here.
void IncomingFiles::file(std::string name, std::uint64_t size, bool saved) {
  const std::uint32_t n = ++file_counter_;
  TransferRow row =
      saved ? TransferRow{fmt::format("получен · {}", area::format_size(size)), std::move(name), 1, TransferState::Done}
            : TransferRow{"не принят", "Файл от того компьютера", 1, TransferState::Failed};
  list_.push(TransferKind::IncomingFile, n, std::move(row));
}

// Rewrites the batch's row from its counts and drops the record once every expected file is
// accounted for.
void IncomingFiles::refresh(std::uint32_t number) {
  auto it = std::find_if(batches_.begin(), batches_.end(), [&](const Batch& b) { return b.number == number; });
  if (it == batches_.end()) return;
  // A copy, because erasing the record below invalidates the iterator while its numbers are still
  // needed for the text.
  const Batch b = *it;
  const std::uint32_t done = b.saved + b.failed;
  // A count of 0 means no offer has told the number yet, so such a batch is never finished by its
  // items. With a count of 3, two saved and one failed make 3 and end it.
  const bool finished = b.count >= 1 && done >= b.count;
  // Done before the row is looked at, so the record also goes when the row was pushed out or
  // cancelled.
  if (finished) batches_.erase(it);
  TransferRow* row = list_.find(TransferKind::IncomingBatch, number);
  if (!row || row->cancelled) return;
  if (finished) {
    row->progress = 1;
    // A single failed file fails the whole row, and the text then says how many were saved:
    // "получено 2 из 3".
    if (b.failed > 0) {
      row->state = TransferState::Failed;
      row->detail = fmt::format("получено {} из {}", b.saved, b.count);
    } else {
      row->state = TransferState::Done;
      row->detail = fmt::format("получено · {}", area::format_size(b.bytes));
    }
  } else if (b.count > 0) {
    // The count is known to be above zero here. Failed files move the bar as well, as it shows how
    // many are dealt with and not how many succeeded.
    row->progress = static_cast<float>(done) / static_cast<float>(b.count);
    row->detail = fmt::format("получение · {} из {}", done, b.count);
  } else {
    row->progress = 0;
    row->detail = "получение…";
  }
}

// Sorts chosen paths into folders and regular files. Each path yields one entry in the same order;
// one that can't be read, or is neither, keeps the kind a new ChosenPath starts with.
std::vector<ChosenPath> look_at_paths(const std::vector<std::filesystem::path>& paths) {
  std::vector<ChosenPath> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    ChosenPath p;
    p.path = path;
    p.name = files::last_name(path).value_or(std::string());
    // With the error code the filesystem calls report failure instead of throwing, so one vanished
    // path doesn't lose the rest. status() follows symbolic links, so a link to a folder counts as
    // a folder.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::is_directory(status)) {
      p.kind = ChosenPath::Kind::Folder;
    } else if (!ec && std::filesystem::is_regular_file(status)) {
      p.kind = ChosenPath::Kind::File;
      const auto size = std::filesystem::file_size(path, ec);
      // The file may disappear between the two calls; file_size() then returns the largest
      // possible number, which must not be shown as a size.
      p.size = ec ? 0 : size;
    }
    out.push_back(std::move(p));
  }
  return out;
}

namespace {

constexpr std::string_view k_files_log = "zavlink_poc::session_win";

}  // namespace

// Uses up a batch number to give the failed row one of its own. Nothing is put in pending_, so no
// answer or report can touch it.
void OutgoingFiles::collection_failed(const std::string& error) {
  ZLOG_WARN(k_files_log, "файлы не собраны", log::kv("error", error));
  ++batch_counter_;
  list_.push(TransferKind::OutgoingBatch, batch_counter_, {error, "Файлы не отправлены", 1, TransferState::Failed});
}

// Numbers the batch and its files, shows it as waiting and keeps the entries until the host
// answers. The returned offer is what the host must get for that answer to match.
wire::Offer OutgoingFiles::offer(files::CollectedOffer collected, std::optional<wire::OfferPoint> point) {
  wire::Offer offer = std::move(collected.offer);
  // Reserves a run of file numbers, from the counter single files use too, so no two overlap: with
  // the counter at 5 and 3 files the batch owns 5, 6 and 7, and the next file gets 8.
  const std::uint32_t first = file_counter_;
  file_counter_ += offer.count;
  const std::uint32_t batch = ++batch_counter_;
  offer.batch = batch;
  offer.point = point;
  ZLOG_INFO(k_files_log, "предлагаю файлы", log::kv("batch", batch), log::kv("count", offer.count),
            log::kv("bytes", offer.bytes),
            log::kv("point", point ? fmt::format("({}, {})", point->x, point->y) : std::string("нет")));
  list_.push(TransferKind::OutgoingBatch, batch,
             {fmt::format("ждём подтверждения · {}", area::format_size(offer.bytes)), wire::items_label(offer), 0,
              TransferState::Waiting});
  // The range is stored because the host reports saved files by file number; result() uses it to
  // find the batch.
  pending_[batch] = PendingBatch{.entries = std::move(collected.entries), .first = first, .count = offer.count};
  return offer;
}

// Sends files one by one without an offer. Returns only those to be sent; each number given out
// has a row, so later reports find it.
std::vector<OutgoingFiles::SingleFile> OutgoingFiles::single_files(const std::vector<ChosenPath>& paths) {
  std::vector<SingleFile> out;
  for (const ChosenPath& p : paths) {
    if (p.kind == ChosenPath::Kind::Other) continue;
    // Taken after the unusable kinds were skipped, so those use up no number, while a folder does
    // for its failed row.
    const std::uint32_t n = file_counter_++;
    if (p.kind == ChosenPath::Kind::Folder) {
      list_.push(TransferKind::OutgoingFile, n, {"папки — с версии 0.13 там", p.name, 1, TransferState::Failed});
      continue;
    }
    list_.push(TransferKind::OutgoingFile, n, {area::format_size(p.size), p.name, 0, TransferState::Running});
    out.push_back({p.path, n});
  }
  return out;
}

// Handles the host's decision on an offer and gives back what to send, or nothing if it was
// refused, is unknown or was already accepted.
std::optional<OutgoingFiles::AcceptedBatch> OutgoingFiles::answer(const wire::hm::OfferAnswer& answer) {
  auto it = pending_.find(answer.batch);
  if (it == pending_.end()) return std::nullopt;
  PendingBatch& b = it->second;
  TransferRow* row = list_.find(TransferKind::OutgoingBatch, answer.batch);
  // A refusal forgets the batch, so a later answer for it finds nothing. The host's reason is
  // shown when it gave one.
  if (!answer.accepted) {
    pending_.erase(it);
    ZLOG_INFO(k_files_log, "хост отклонил файлы", log::kv("batch", answer.batch), log::kv("reason", answer.text));
    if (row) {
      row->detail = answer.text.empty() ? "отклонено там" : answer.text;
      row->progress = 1;
      row->state = TransferState::Failed;
    }
    return std::nullopt;
  }
  // A second acceptance never sends the batch twice.
  if (b.taken) return std::nullopt;
  // Also what lets result() count files for this batch; one not yet accepted matches no result.
  b.taken = true;
  // Kept for the end, where it is shown as the place the files were saved to.
  b.note = answer.text;
  ZLOG_INFO(k_files_log, "хост принял файлы", log::kv("batch", answer.batch), log::kv("dest", answer.text));
  if (row) {
    row->detail = "отправка…";
    row->state = TransferState::Running;
  }
  // The entries move to the caller, but the record stays in pending_ to count the results. This
  // happens even when the row is gone from the list, as the sending doesn't depend on it.
  return AcceptedBatch{answer.batch, b.first, std::exchange(b.entries, {})};
}

// Takes the host's word on one saved or failed file. Despite its name, the field `batch` is
// matched here as a file number: first against the accepted batches' ranges, then against single
// files.
void OutgoingFiles::result(const wire::hm::ItemsResult& result) {
  if (!result.ok) ZLOG_WARN(k_files_log, "хост не сохранил файл", log::kv("error", result.text));
  const std::uint32_t n = result.batch;
  auto it = std::find_if(pending_.begin(), pending_.end(), [n](const auto& entry) {
    const PendingBatch& b = entry.second;
    // Testing n >= b.first first keeps the subtraction from wrapping, and subtracting avoids an
    // overflow of first + count. With first 5 and count 3, file 7 gives 2 and belongs; 8 gives 3
    // and doesn't.
    return b.taken && n >= b.first && n - b.first < b.count;
  });
  if (it != pending_.end()) {
    PendingBatch& b = it->second;
    ++(result.ok ? b.saved : b.failed);
    // Only the first reason given is kept, as the row has room for one.
    if (!result.ok && b.failure.empty()) b.failure = result.text;
    // The row ends only when each file of the batch has a result, whether saved or failed.
    if (b.saved + b.failed < b.count) return;
    // Moved out before the erase, since `b` refers to the map entry that is about to go.
    const PendingBatch done = std::move(b);
    const std::uint32_t batch = it->first;
    pending_.erase(it);
    if (TransferRow* row = list_.find(TransferKind::OutgoingBatch, batch)) {
      row->progress = 1;
      // Done only if all were saved; otherwise the row fails with the count and the first reason.
      if (done.saved == done.count) {
        row->state = TransferState::Done;
        row->detail = fmt::format("сохранено: {}", done.note);
      } else {
        row->state = TransferState::Failed;
        row->detail = fmt::format("сохранено {} из {}", done.saved, done.count);
        if (!done.failure.empty()) row->detail += " — " + done.failure;
      }
    }
    return;
  }
  TransferRow* row = list_.find(TransferKind::OutgoingFile, n);
  // Not limited to running rows: the host's result overrides an earlier ending, and only a
  // cancelled row keeps its own.
  if (!row || row->cancelled) return;
  row->progress = 1;
  if (result.ok) {
    row->state = TransferState::Done;
    row->detail = "сохранён";
  } else {
    row->state = TransferState::Failed;
    // The host has no separate sign for a refusal here, so it is recognised by a word in its text;
    // a change of that wording would show it as an ordinary failure.
    if (result.text.find("отклонено") != std::string::npos) {
      row->detail = "отклонён там";
    } else {
      row->detail = result.text.empty() ? "не сохранён" : "не сохранён — " + result.text;
    }
  }
}

// Passes the sender's reports on single files to the row functions. These cover only the sending;
// whether the host saved the file comes through result().
void OutgoingFiles::file_report(const files::FileSendEvent& report) {
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        // Logged before the row is looked up, so a failure leaves a trace even when its row is no
        // longer listed.
        if constexpr (std::is_same_v<T, files::FileFailed>) {
          ZLOG_WARN(k_files_log, "файл не отправлен", log::kv("error", r.text));
        }
        TransferRow* row = list_.find(TransferKind::OutgoingFile, r.id);
        if (!row) return;
        if constexpr (std::is_same_v<T, files::FileProgress>) {
          file_progress(*row, r.sent, r.total);
        } else if constexpr (std::is_same_v<T, files::FileDone>) {
          file_sent(*row);
        } else {
          // The sender gives only a text, so a stop on the other side is told from an error by
          // comparing with the shared constant.
          file_failed(*row, r.text == files::k_stopped_there_text);
        }
      },
      report);
}

// The same for whole batches, except that a failure also ends the bookkeeping, while progress and
// completion leave it for result().
void OutgoingFiles::batch_report(const files::BatchSendEvent& report) {
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, files::BatchFailed>) {
          ZLOG_WARN(k_files_log, "пачка не отправлена", log::kv("error", r.text));
          // Forgotten before the row is updated, so neither later results nor late progress
          // reports can bring the failed batch back to life.
          pending_.erase(r.batch);
          if (TransferRow* row = list_.find(TransferKind::OutgoingBatch, r.batch)) {
            batch_failed(*row, r.text == files::k_stopped_there_text);
          }
          return;
        } else {
          // Late reports of a batch that ended find nothing to change.
          if (!pending_.contains(r.batch)) return;
          TransferRow* row = list_.find(TransferKind::OutgoingBatch, r.batch);
          if (!row) return;
          if constexpr (std::is_same_v<T, files::BatchProgress>) {
            batch_progress(*row, r.index, r.count, r.sent, r.total);
          } else {
            batch_sent(*row);
          }
        }
      },
      report);
}

// Wants a toast when a share begins during a call and the window isn't in view. Only the step from
// no share, or a first sighting, counts; a change between two sharing states doesn't announce it
// again.
bool share_toast_wanted(bool call, bool in_view, bool seen_before, wire::ShareStatus previous,
                        wire::ShareStatus state) {
  if (state == wire::ShareStatus::NoShare || !call || in_view) return false;
  return !seen_before || previous == wire::ShareStatus::NoShare;
}

// Uses the first of three that isn't empty: the trimmed name, the ID, the window title. A name is
// shown as it is, while IDs in the other two are written with blanks.
std::string share_toast_name(std::string_view peer_name, std::string_view id_text, std::string_view title) {
  const std::string_view name = text::trim(peer_name);
  if (!name.empty()) return std::string(name);
  return account::forms::ids_with_spaces(id_text.empty() ? title : id_text);
}

// Builds "name · ID". The ID comes from its own text, or from the name if that itself is an ID;
// when neither can be read, the name stands alone.
std::string title_peer(std::string_view peer_name, std::string_view id_text) {
  const std::string name = account::forms::ids_with_spaces(text::trim(peer_name));
  auto id = sign::device_id::parse(text::trim(id_text));
  if (!id) id = sign::device_id::parse(text::trim(peer_name));
  if (!id) return name;
  const std::string spaced = sign::device_id::spaced(*id);
  // The name had its IDs spaced above, so an ID already in it is found in the same form and not
  // written twice. An empty name leaves just the ID.
  if (name.empty() || name.find(spaced) != std::string::npos) return name.empty() ? spaced : name;
  return name + " · " + spaced;
}

}  // namespace zavc::ui::session_window
