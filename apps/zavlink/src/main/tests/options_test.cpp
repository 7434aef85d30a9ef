/*
 * Pins how launch words become LaunchOptions and how those choose the start's path. Most tests
 * feed parse_args a list of words and check the fields, the error text or the notes it leaves. The
 * path tests pass options on to choose_path, either parsed or filled in by hand. Parsing also sets
 * the process-wide jpeg_only switch, which the test that touches it puts back.
 */
#include <gtest/gtest.h>

#include "main/direct_port.hpp"
#include "main/options.hpp"
#include "main/startup.hpp"

namespace zavc::main {
namespace {

TEST(ModeWords, TrimmedAndLowerCasedIncludingCyrillic) {
  struct Case {
    const char* text;
    std::optional<ConnectMode> mode;
  } cases[] = {
      {"auto", ConnectMode::Auto},
      {"Авто", ConnectMode::Auto},
      {" LAN\t", ConnectMode::Lan},
      {"ЛОКАЛЬНАЯ", ConnectMode::Lan},
      {"айпи", ConnectMode::DirectIp},
      {"IP", ConnectMode::DirectIp},
      {"Запасной", ConnectMode::Fallback},
      {"dht", ConnectMode::Fallback},
      {"", std::nullopt},
      {"--tray", std::nullopt},
      {"lan2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mode(c.text), c.mode) << c.text;
}

// Tests ask for a port of their own, 0 for any; anything else keeps the fixed one.
TEST(DirectPort, TheFixedOneUnlessAPortNumberIsGiven) {
  // Null means the variable is unset. 65536 is one past the 16-bit range and would wrap to 0,
  // which asks for any port; 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits. Both must give
  // 7844 instead.
  struct Case {
    const char* value;
    std::uint16_t port;
  } cases[] = {
      {nullptr, 7844},      {"0", 0},     {"45123", 45123}, {"65535", 65535}, {"", 7844}, {"65536", 7844},
      {"4294967297", 7844}, {"-1", 7844}, {"80x", 7844},    {" 80", 7844},
  };
  // Streaming a null char pointer is undefined, so the unset case prints a word of its own.
  for (const auto& c : cases) EXPECT_EQ(direct_ip_port(c.value), c.port) << (c.value ? c.value : "unset");
}

TEST(CommandLine, DefaultsAndFlags) {
  auto none = parse_args({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->lan);
  // The _given flags tell a default from a choice: lan is on here although nobody asked for it.
  EXPECT_FALSE(none->ip || none->ip_given || none->lan_given || none->mode_given);
  EXPECT_EQ(none->mode, ConnectMode::Auto);
  EXPECT_EQ(choose_path(*none), Path::Window);

  // The two -psn_ words and --no-dht are accepted without an error, and the mode word is trimmed
  // before it is matched.
  auto o = parse_args({"--console", "--ip", "--no-lan", "--mode", " Сеть ", "-psn_", "-psn_0_123", "--no-dht"});
  ASSERT_TRUE(o) << o.error().full();
  EXPECT_TRUE(o->console && o->ip && o->ip_given && o->lan_given && o->mode_given);
  // --no-lan turns lan off but still counts as given. It does not touch mode, which comes from
  // --mode alone.
  EXPECT_FALSE(o->lan);
  EXPECT_EQ(o->mode, ConnectMode::Lan);
  EXPECT_EQ(choose_path(*o), Path::Console);
}

TEST(CommandLine, ValuesTakeTheNextArgument) {
  auto o = parse_args({"--wait-pid", "+42", "--cleanup", "--tray", "--bench"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->wait_pid, 42u);
  EXPECT_EQ(o->cleanup, "--tray");  // used up as the folder, so tray stays off
  EXPECT_FALSE(o->tray);
  EXPECT_EQ(o->bench, "zavc-bench.txt");

  // 4294967296 is 2^32, one more than 32 bits hold. The last case shows that --wait-pid uses up
  // the next word even when it is another flag, so tray stays off.
  for (const char* bad : {"abc", "-5", "4294967296", "+", "--tray"}) {
    auto w = parse_args({"--wait-pid", "7", "--wait-pid", bad});
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->wait_pid) << bad;  // the later, invalid value wins
    EXPECT_FALSE(w->tray);
  }
  auto max = parse_args({"--wait-pid", "4294967295"});
  EXPECT_EQ(max->wait_pid, 4294967295u);
  // What an update's start of the new version adds.
  auto update = parse_args({"--wait-pid", "42", "--started-fd", "7"});
  ASSERT_TRUE(update);
  EXPECT_EQ(update->wait_pid, 42u);
  EXPECT_EQ(update->started_fd, 7);
  // 4294967295 fits a process ID but not a positive int descriptor, so it is refused here though
  // --wait-pid takes it.
  for (const char* bad : {"-1", "x", "4294967295"}) EXPECT_FALSE(parse_args({"--started-fd", bad})->started_fd) << bad;

  // A --cleanup with no word after it clears the folder given earlier.
  auto last = parse_args({"--cleanup", "/x", "--cleanup"});
  EXPECT_FALSE(last->cleanup);
  EXPECT_EQ(parse_args({"--bench", "report.txt"})->bench, "report.txt");
  // Unlike --cleanup, --bench does not take a following flag as its value and falls back to the
  // default report name.
  EXPECT_EQ(parse_args({"--bench", "--console"})->bench, "zavc-bench.txt");
}

// Flags are matched with their case and dashes, and -psn needs its underscore. The byte 0xFF is
// not valid UTF-8, so the message shows U+FFFD (EF BF BD) in its place.
TEST(CommandLine, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--help"}, "Параметры запуска"},
      {{"-h"}, "Параметры запуска"},
      {{"/?"}, "Параметры запуска"},
      {{"--mode"}, "--mode: auto, lan, ip или dht"},
      {{"--mode", "--tray"}, "--mode: auto, lan, ip или dht"},
      {{"--Tray"}, "неизвестный параметр --Tray"},
      {{"tray"}, "неизвестный параметр tray"},
      {{"-psn"}, "неизвестный параметр -psn"},
      {{"-psnX1"}, "неизвестный параметр -psnX1"},
      {{"--console", "bad\xff"}, "неизвестный параметр bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto r = parse_args(c.args);
    ASSERT_FALSE(r) << c.args.front();
    EXPECT_EQ(r.error().full(), c.message);
  }
  EXPECT_EQ(usage_message(Error("Параметры запуска")), "Параметры запуска\n\n" + usage_text());
  EXPECT_FALSE(usage_text().ends_with("\n"));
}

TEST(CommandLine, DhtNoteComesBeforeTheHelpAndJpegSwitchesAtOnce) {
  std::string notes;
  // The switch outlives a test, so it is cleared before the parse and again at the end.
  jpeg_only() = false;
  // The parse fails at --help, yet the note and the JPEG switch from the words before it stay in
  // effect.
  auto r = parse_args({"--jpeg", "--dht", "--help", "--console"}, &notes);
  EXPECT_FALSE(r);
  EXPECT_EQ(notes, std::string(k_dht_note) + "\n");
  EXPECT_TRUE(jpeg_only().load());
  jpeg_only() = false;
}

TEST(StartUp, PathPrecedenceAndTestTones) {
  // The flags are set together and then cleared from the strongest down, so each check shows the
  // next path in line. console stays set to the end and still loses to selftest.
  LaunchOptions o;
  o.print_id = o.uninstall = o.selftest = o.console = true;
  o.cleanup = "x";
  EXPECT_EQ(choose_path(o), Path::PrintId);
  o.print_id = false;
  EXPECT_EQ(choose_path(o), Path::Uninstall);
  o.uninstall = false;
  EXPECT_EQ(choose_path(o), Path::Cleanup);
  o.cleanup.reset();
  EXPECT_EQ(choose_path(o), Path::Selftest);

  EXPECT_TRUE(test_tones_requested("1"));
  for (const char* v : {"1 ", "", "true", "01"}) EXPECT_FALSE(test_tones_requested(v)) << v;
  EXPECT_FALSE(test_tones_requested(nullptr));
}

}  // namespace
}  // namespace zavc::main
