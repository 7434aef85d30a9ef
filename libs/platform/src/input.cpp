// Set-up of input injection and the key tables.
#include "zavc/platform/input.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>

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
};

// The keys outside the letter, digit, keypad and function ranges.
constexpr KeyRow k_keys[] = {
    {0x08, 51, XK_BackSpace},
    {0x09, 48, XK_Tab},
    {0x0D, 36, XK_Return},
    {0x10, 56, XK_Shift_L},
    {0x11, 55, XK_Control_L},
    {0x12, 58, XK_Alt_L},
    {0x14, 57, XK_Caps_Lock},
    {0x1B, 53, XK_Escape},
    {0x20, 49, XK_space},
    {0x21, 116, XK_Prior},
    {0x22, 121, XK_Next},
    {0x23, 119, XK_End},
    {0x24, 115, XK_Home},
    {0x25, 123, XK_Left},
    {0x26, 126, XK_Up},
    {0x27, 124, XK_Right},
    {0x28, 125, XK_Down},
    {0x2D, 114, XK_Insert},
    {0x2E, 117, XK_Delete},
    {0x5B, 59, XK_Super_L},
    {0x5C, 62, XK_Super_R},
    {0x6A, 67, XK_KP_Multiply},
    {0x6B, 69, XK_KP_Add},
    {0x6D, 78, XK_KP_Subtract},
    {0x6E, 65, XK_KP_Decimal},
    {0x6F, 75, XK_KP_Divide},
    {0x90, 71, XK_Num_Lock},
    {0xA0, 56, XK_Shift_L},
    {0xA1, 60, XK_Shift_R},
    {0xA2, 55, XK_Control_L},
    {0xA3, 54, XK_Control_R},
    {0xA4, 58, XK_Alt_L},
    {0xA5, 61, XK_Alt_R},
    {0xAD, 74, XF86XK_AudioMute},
    {0xAE, 73, XF86XK_AudioLowerVolume},
    {0xAF, 72, XF86XK_AudioRaiseVolume},
    {0xBA, 41, XK_semicolon},
    {0xBB, 24, XK_equal},
    {0xBC, 43, XK_comma},
    {0xBD, 27, XK_minus},
    {0xBE, 47, XK_period},
    {0xBF, 44, XK_slash},
    {0xC0, 50, XK_grave},
    {0xDB, 33, XK_bracketleft},
    {0xDC, 42, XK_backslash},
    {0xDD, 30, XK_bracketright},
    {0xDE, 39, XK_apostrophe},
    {0xE2, 10, XK_less},
};

constexpr std::array<std::uint16_t, 26> k_mac_letters = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                                         45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
constexpr std::array<std::uint16_t, 10> k_mac_digits = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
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
