// Set-up of input injection and the key tables.
#include "zavc/platform/input.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <string_view>

#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::macos {
namespace {

constexpr const char* k_log = "zavlink_poc::platform::macos";
constexpr auto k_retry = std::chrono::seconds(3);

std::atomic<bool> g_notified{false};

struct KeyRow {
  std::uint16_t vk;
  std::uint16_t mac;
  std::uint32_t keysym;
  const char* key;  // the physical key's XKB name
};

// The keys outside the letter, digit, keypad and function ranges.
constexpr KeyRow k_keys[] = {
    {0x08, 51, XK_BackSpace, "BKSP"},
    {0x09, 48, XK_Tab, "TAB"},
    {0x0D, 36, XK_Return, "RTRN"},
    {0x10, 56, XK_Shift_L, "LFSH"},
    {0x11, 55, XK_Control_L, "LCTL"},
    {0x12, 58, XK_Alt_L, "LALT"},
    {0x14, 57, XK_Caps_Lock, "CAPS"},
    {0x1B, 53, XK_Escape, "ESC"},
    {0x20, 49, XK_space, "SPCE"},
    {0x21, 116, XK_Prior, "PGUP"},
    {0x22, 121, XK_Next, "PGDN"},
    {0x23, 119, XK_End, "END"},
    {0x24, 115, XK_Home, "HOME"},
    {0x25, 123, XK_Left, "LEFT"},
    {0x26, 126, XK_Up, "UP"},
    {0x27, 124, XK_Right, "RGHT"},
    {0x28, 125, XK_Down, "DOWN"},
    {0x2D, 114, XK_Insert, "INS"},
    {0x2E, 117, XK_Delete, "DELE"},
    {0x5B, 59, XK_Super_L, "LWIN"},
    {0x5C, 62, XK_Super_R, "RWIN"},
    {0x6A, 67, XK_KP_Multiply, "KPMU"},
    {0x6B, 69, XK_KP_Add, "KPAD"},
    {0x6D, 78, XK_KP_Subtract, "KPSU"},
    {0x6E, 65, XK_KP_Decimal, "KPDL"},
    {0x6F, 75, XK_KP_Divide, "KPDV"},
    {0x90, 71, XK_Num_Lock, "NMLK"},
    {0xA0, 56, XK_Shift_L, "LFSH"},
    {0xA1, 60, XK_Shift_R, "RTSH"},
    {0xA2, 55, XK_Control_L, "LCTL"},
    {0xA3, 54, XK_Control_R, "RCTL"},
    {0xA4, 58, XK_Alt_L, "LALT"},
    {0xA5, 61, XK_Alt_R, "RALT"},
    {0xAD, 74, XF86XK_AudioMute, "MUTE"},
    {0xAE, 73, XF86XK_AudioLowerVolume, "VOL-"},
    {0xAF, 72, XF86XK_AudioRaiseVolume, "VOL+"},
    {0xBA, 41, XK_semicolon, "AC10"},
    {0xBB, 24, XK_equal, "AE12"},
    {0xBC, 43, XK_comma, "AB08"},
    {0xBD, 27, XK_minus, "AE11"},
    {0xBE, 47, XK_period, "AB09"},
    {0xBF, 44, XK_slash, "AB10"},
    {0xC0, 50, XK_grave, "TLDE"},
    {0xDB, 33, XK_bracketleft, "AD11"},
    {0xDC, 42, XK_backslash, "BKSL"},
    {0xDD, 30, XK_bracketright, "AD12"},
    {0xDE, 39, XK_apostrophe, "AC11"},
    {0xE2, 10, XK_less, "LSGT"},
};

constexpr std::array<std::uint16_t, 26> k_mac_letters = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                                         45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
constexpr std::array<std::uint16_t, 10> k_mac_digits = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
// The places of the letter keys A to Z, the digits 0 to 9, the keypad's
// digits and the function keys.
constexpr std::array<std::string_view, 26> k_letter_keys = {
    "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08", "AC07", "AC08", "AC09", "AB07",
    "AB06", "AD09", "AD10", "AD01", "AD04", "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01"};
constexpr std::array<std::string_view, 10> k_digit_keys = {"AE10", "AE01", "AE02", "AE03", "AE04",
                                                           "AE05", "AE06", "AE07", "AE08", "AE09"};
constexpr std::array<std::string_view, 10> k_keypad_keys = {"KP0", "KP1", "KP2", "KP3", "KP4",
                                                            "KP5", "KP6", "KP7", "KP8", "KP9"};
constexpr std::array<std::string_view, 20> k_function_keys = {"FK01", "FK02", "FK03", "FK04", "FK05", "FK06", "FK07",
                                                              "FK08", "FK09", "FK10", "FK11", "FK12", "FK13", "FK14",
                                                              "FK15", "FK16", "FK17", "FK18", "FK19", "FK20"};
constexpr std::array<std::uint16_t, 10> k_mac_keypad = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
constexpr std::array<std::uint16_t, 20> k_mac_function = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                                          103, 111, 105, 107, 113, 106, 64, 79,  80,  90};

const KeyRow* find_row(std::uint16_t vk) {
  for (const auto& r : k_keys) {
    if (r.vk == vk) return &r;
  }
  return nullptr;
}

}  // namespace

std::optional<std::uint16_t> vk_to_mac_keycode(std::uint16_t vk) {
  if (vk >= 0x41 && vk <= 0x5A) return k_mac_letters[vk - 0x41];
  if (vk >= 0x30 && vk <= 0x39) return k_mac_digits[vk - 0x30];
  if (vk >= 0x60 && vk <= 0x69) return k_mac_keypad[vk - 0x60];
  if (vk >= 0x70 && vk <= 0x83) return k_mac_function[vk - 0x70];
  if (const KeyRow* r = find_row(vk)) return r->mac;
  return std::nullopt;
}

std::optional<std::uint32_t> vk_to_keysym(std::uint16_t vk) {
  if (vk >= 0x41 && vk <= 0x5A) return XK_a + (vk - 0x41);  // lower case: no Shift implied
  if (vk >= 0x30 && vk <= 0x39) return XK_0 + (vk - 0x30);
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  if (vk >= 0x70 && vk <= 0x83) return XK_F1 + (vk - 0x70);
  if (const KeyRow* r = find_row(vk)) return r->keysym;
  return std::nullopt;
}

std::optional<std::string_view> vk_to_key_name(std::uint16_t vk) {
  if (vk >= 0x41 && vk <= 0x5A) return k_letter_keys[vk - 0x41];
  if (vk >= 0x30 && vk <= 0x39) return k_digit_keys[vk - 0x30];
  if (vk >= 0x60 && vk <= 0x69) return k_keypad_keys[vk - 0x60];
  if (vk >= 0x70 && vk <= 0x83) return k_function_keys[vk - 0x70];
  if (const KeyRow* r = find_row(vk)) return std::string_view(r->key);
  return std::nullopt;
}

std::optional<std::uint32_t> char_to_keysym(char32_t c) {
  if (c == U'\n' || c == U'\r') return XK_Return;
  if (c == U'\t') return XK_Tab;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0x10FFFF) return std::nullopt;
  // Latin-1 keysyms equal their code points; everything else has a Unicode keysym.
  if (c <= 0xFF) return static_cast<std::uint32_t>(c);
  return 0x01000000u | static_cast<std::uint32_t>(c);
}

InputSetup default_input_setup() {
  InputSetup s;
  s.open = [](bool) { return open_xtest(); };
  s.notify = [](const std::string& title, const std::string& text) { notify(title, text); };
  s.clock = &core::system_clock();
  s.notified = &g_notified;
  return s;
}

InputSimulator* input_init(InjectionState& state) {
  static const InputSetup setup = default_input_setup();
  return input_init(state, setup);
}

InputSimulator* input_init(InjectionState& state, const InputSetup& setup) {
  if (state.handle) return state.handle.get();
  auto now = setup.clock->now();
  if (now < state.retry_at) return nullptr;
  bool first = !state.prompted;
  state.prompted = true;
  auto sim = setup.open(first);
  if (sim) {
    state.handle = std::move(*sim);
    ZLOG_INFO(k_log, "ввод с того компьютера включён");
    return state.handle.get();
  }
  ZLOG_WARN(k_log, "ввод недоступен — разрешите «Универсальный доступ» для Zavlink",
            log::kv("error", sim.error().full()));
  if (!setup.notified->exchange(true)) {
    setup.notify("Zavlink: нужно разрешение «Универсальный доступ»",
                 "Чтобы собеседник мог управлять мышью и клавиатурой: Системные настройки → Конфиденциальность и "
                 "безопасность → Универсальный доступ → Zavlink.");
  }
  state.retry_at = now + k_retry;
  return nullptr;
}

void log_input_event() { ZLOG_INFO(k_log, "щелчок с того компьютера в окно подтверждения не пропущен"); }

}  // namespace zavc::macos
