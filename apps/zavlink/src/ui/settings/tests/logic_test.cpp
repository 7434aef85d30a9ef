#include "ui/settings/logic.hpp"

#include <gtest/gtest.h>

#include "zavc/sign/device_id.hpp"

namespace zavc::ui::settings_ui {
namespace {

TEST(SettingsLogic, OverlayFormClampsAndKeepsWhatDoesNotRead) {
  const struct {
    std::string x_text;
    int corner;
    int monitor;
    std::int32_t x;
    std::uint8_t want_corner;
    std::uint8_t want_monitor;
  } cases[] = {
      {" 250 ", 0, 0, 250, 0, 0},  {"-5", 7, 2, 0, 3, 2},           {"20000", -1, 255, 10000, 0, 255},
      {"abc", 300, 256, 40, 0, 0}, {"", 3, -1, 40, 3, 0},           {"+", 2, 1, 40, 2, 1},
      {"+12", 1, 16, 12, 1, 16},   {"99999999999", 0, 0, 40, 0, 0},
  };
  for (const auto& c : cases) {
    Settings s;
    s.overlay_x = 40;
    apply_overlay_form(s, {true, c.corner, c.monitor, c.x_text, "7"});
    EXPECT_EQ(s.overlay_x, c.x) << c.x_text;
    EXPECT_EQ(s.overlay_y, 7);
    EXPECT_EQ(s.overlay_corner, c.want_corner) << c.corner;
    EXPECT_EQ(s.overlay_monitor, c.want_monitor) << c.monitor;
    EXPECT_TRUE(s.overlay_always);
  }
}

TEST(SettingsLogic, PresenceChoiceAndItsText) {
  const struct {
    int index;
    std::uint8_t stored;
    std::string_view text;
  } cases[] = {
      {0, 0, "Теперь видят все"},
      {1, 1, "Теперь видят только ваши контакты"},
      {2, 2, "Теперь никто не видит, когда вы в сети"},
      {5, 2, "Теперь никто не видит, когда вы в сети"},
      {-1, 0, "Теперь видят все"},
      {300, 0, "Теперь видят все"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(presence_from_index(c.index), c.stored) << c.index;
    EXPECT_EQ(presence_flash_text(presence_from_index(c.index)), c.text) << c.index;
  }
}

// A number with a check digit that passes, from its first eight digits.
std::uint32_t valid_id(std::uint32_t first_eight) {
  for (std::uint32_t d = 0; d < 10; ++d) {
    if (sign::device_id::check(first_eight * 10 + d)) return first_eight * 10 + d;
  }
  return 0;
}

TEST(SettingsLogic, ContactsSentForMyContactsVisibility) {
  const std::uint32_t a = valid_id(48291305);
  const std::uint32_t b = valid_id(71503398);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  const std::uint32_t bad_check = a / 10 * 10 + (a % 10 + 1) % 10;
  using messenger::lists::BookItem;
  const std::vector<BookItem> book = {
      {std::to_string(b), "Ира"},  {"192.168.1.20:7000", "Дача"},      {std::to_string(bad_check), "Опечатка"},
      {std::to_string(a), "Офис"}, {std::to_string(b), "Ира ещё раз"}, {"", "Пусто"},
  };
  EXPECT_EQ(contact_ids(book), (std::vector<std::uint32_t>{b, a, b}));
  EXPECT_TRUE(contact_ids({}).empty());
}

TEST(SettingsLogic, RestartNeededOnlyWhileTheNetworkKeysDiffer) {
  Settings start;  // lan on, ip off
  Settings now = start;
  EXPECT_FALSE(network_restart_needed(now, start));
  now.ip = true;
  EXPECT_TRUE(network_restart_needed(now, start));
  now.ip = false;
  now.tray = false;
  EXPECT_FALSE(network_restart_needed(now, start));
  now.lan = false;
  EXPECT_TRUE(network_restart_needed(now, start));
}

// The chosen index is what settings.txt stores: 0 the main display, then
// the displays in list order; no display list leaves the main one alone.
TEST(SettingsLogic, OverlayMonitorChoices) {
  EXPECT_EQ(overlay_monitor_names({}), std::vector<std::string>{"Основной"});
  EXPECT_EQ(overlay_monitor_names({{1920, 1080}, {2560, 1440}}),
            (std::vector<std::string>{"Основной", "Монитор 1 · 1920×1080", "Монитор 2 · 2560×1440"}));
}

// A switch still at this run's start value keeps the file's value: the
// command line's --no-lan or --ip never reaches the file by a flip of the
// other switch, and a switch flipped there and back leaves the file as it was.
TEST(SettingsLogic, NetworkSwitchesKeepTheFilesValueUnlessFlipped) {
  struct Case {
    bool file_lan, run_lan;  // the file, and the run after its command line
    bool file_ip, run_ip;
    bool lan, ip;  // the switches now
    bool want_lan, want_ip;
  };
  for (const Case& c : {
           Case{true, false, false, false, false, true, true, true},      // --no-lan, ip flipped on
           Case{true, false, false, false, true, false, true, false},     // --no-lan, lan flipped on
           Case{false, false, false, true, false, false, false, false},   // --ip, ip flipped off
           Case{false, false, false, true, true, true, true, false},      // --ip, lan flipped on
           Case{false, false, false, false, false, false, false, false},  // flipped there and back
           Case{true, true, true, true, false, false, false, false},      // no command line: as shown
       }) {
    Settings file, run;
    file.lan = c.file_lan;
    file.ip = c.file_ip;
    run.lan = c.run_lan;
    run.ip = c.run_ip;
    Settings s = file;
    s.dht2 = true;
    apply_network_switches(s, c.lan, c.ip, run, file);
    EXPECT_EQ(s.lan, c.want_lan) << c.file_lan << c.run_lan << c.lan;
    EXPECT_EQ(s.ip, c.want_ip) << c.file_ip << c.run_ip << c.ip;
    EXPECT_FALSE(s.dht2);
  }
}

}  // namespace
}  // namespace zavc::ui::settings_ui
