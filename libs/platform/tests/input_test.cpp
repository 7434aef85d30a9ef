#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "zavc/core/clock.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/platform/input.hpp"

using namespace zavc::macos;
using namespace std::chrono_literals;

namespace {

TEST(KeyTables, MacCodes) {
  struct Case {
    std::uint16_t vk;
    std::optional<std::uint16_t> mac;
  } cases[] = {
      {0x41, 0},  {0x5A, 6},  {0x30, 29}, {0x39, 25}, {0x60, 82}, {0x69, 92}, {0x70, 122},  {0x83, 90},
      {0x11, 55}, {0xA2, 55}, {0x5B, 59}, {0x5C, 62}, {0x08, 51}, {0xE2, 10}, {0x2E, 117},  {0xA5, 61},
      {0x0C, {}}, {0x2C, {}}, {0x6C, {}}, {0xE3, {}}, {0x07, {}}, {0x00, {}}, {0xFFFF, {}}, {0x84, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(vk_to_mac_keycode(c.vk), c.mac) << std::hex << c.vk;
}

TEST(KeyTables, LinuxKeysymsCoverTheSameKeys) {
  struct Case {
    std::uint16_t vk;
    std::optional<std::uint32_t> keysym;
  } cases[] = {
      {0x41, XK_a},
      {0x5A, XK_z},
      {0x30, XK_0},
      {0x69, XK_KP_9},
      {0x70, XK_F1},
      {0x83, XK_F20},
      {0x11, XK_Control_L},
      {0xA3, XK_Control_R},
      {0x5B, XK_Super_L},
      {0x5C, XK_Super_R},
      {0x12, XK_Alt_L},
      {0x0D, XK_Return},
      {0xAD, XF86XK_AudioMute},
      {0xDE, XK_apostrophe},
      {0xE2, XK_less},
      {0x0C, {}},
      {0x2C, {}},
      {0x6C, {}},
      {0xE3, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(vk_to_keysym(c.vk), c.keysym) << std::hex << c.vk;
  // Every key with a Mac code has a keysym and the other way round.
  for (std::uint32_t vk = 0; vk <= 0xFFFF; ++vk) {
    auto v = static_cast<std::uint16_t>(vk);
    EXPECT_EQ(vk_to_mac_keycode(v).has_value(), vk_to_keysym(v).has_value()) << std::hex << vk;
  }
}

TEST(KeyTables, CharactersForTyping) {
  EXPECT_EQ(char_to_keysym(U'a'), 0x61u);
  EXPECT_EQ(char_to_keysym(U'é'), 0xE9u);
  EXPECT_EQ(char_to_keysym(U'ж'), 0x01000436u);
  EXPECT_EQ(char_to_keysym(U'😀'), 0x0101F600u);
  EXPECT_EQ(char_to_keysym(U'\n'), static_cast<std::uint32_t>(XK_Return));
  EXPECT_EQ(char_to_keysym(U'\t'), static_cast<std::uint32_t>(XK_Tab));
  EXPECT_FALSE(char_to_keysym(U'\x1b'));
  EXPECT_FALSE(char_to_keysym(U'\x85'));
}

class NullSimulator : public InputSimulator {
 public:
  zavc::Result<void> move_to(std::int32_t, std::int32_t) override { return {}; }
  zavc::Result<void> button(MouseButton, bool) override { return {}; }
  zavc::Result<void> scroll(ScrollAxis, std::int32_t) override { return {}; }
  zavc::Result<void> key(std::uint16_t, bool) override { return {}; }
  zavc::Result<void> type_text(std::string_view) override { return {}; }
};

class InputSetUp : public ::testing::Test {
 protected:
  void SetUp() override {
    zavc::log::install_for_tests(*zavc::log::Filter::parse("info"), false, &log_);
    setup_.open = [this](bool first) -> zavc::Result<std::unique_ptr<InputSimulator>> {
      firsts_.push_back(first);
      if (!trusted_) return zavc::fail("нет расширения XTEST");
      return std::unique_ptr<InputSimulator>(new NullSimulator);
    };
    setup_.notify = [this](const std::string& title, const std::string& text) { notices_.push_back(title); };
    setup_.clock = &clock_;
    setup_.notified = &notified_;
    state_.retry_at = clock_.now();
  }
  void TearDown() override { zavc::log::uninstall_for_tests(); }

  std::size_t count(const std::string& needle) const {
    std::size_t n = 0;
    for (auto p = log_.find(needle); p != std::string::npos; p = log_.find(needle, p + 1)) ++n;
    return n;
  }

  std::string log_;
  zavc::core::ManualClock clock_;
  std::atomic<bool> notified_{false};
  bool trusted_ = false;
  std::vector<bool> firsts_;
  std::vector<std::string> notices_;
  InputSetup setup_;
  InjectionState state_;
};

TEST_F(InputSetUp, RefusedInjectionRetriesEveryThreeSecondsAndNotifiesOnce) {
  EXPECT_EQ(input_init(state_, setup_), nullptr);
  EXPECT_EQ(notices_, std::vector<std::string>{"Zavlink: нужно разрешение «Универсальный доступ»"});
  EXPECT_EQ(count("ввод недоступен — разрешите «Универсальный доступ» для Zavlink"), 1u);
  EXPECT_NE(log_.find("error=нет расширения XTEST"), std::string::npos);

  // Within 3 s: dropped without a new check.
  clock_.advance(2900ms);
  EXPECT_EQ(input_init(state_, setup_), nullptr);
  EXPECT_EQ(firsts_.size(), 1u);

  clock_.advance(100ms);
  EXPECT_EQ(input_init(state_, setup_), nullptr);
  EXPECT_EQ(firsts_, (std::vector<bool>{true, false}));
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_EQ(count("ввод недоступен"), 2u);

  // Another session of the same process logs but shows no second notice.
  InjectionState other;
  EXPECT_EQ(input_init(other, setup_), nullptr);
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_EQ(firsts_.back(), true);

  // Granted later: the next attempt succeeds and the simulator stays.
  trusted_ = true;
  clock_.advance(3s);
  InputSimulator* sim = input_init(state_, setup_);
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(count("ввод с того компьютера включён"), 1u);
  EXPECT_EQ(input_init(state_, setup_), sim);
  EXPECT_EQ(firsts_.size(), 4u);
}

TEST_F(InputSetUp, ClickIntoPromptIsLogged) {
  log_input_event();
  EXPECT_EQ(count("щелчок с того компьютера в окно подтверждения не пропущен"), 1u);
}

}  // namespace
