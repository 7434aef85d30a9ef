#include "settings/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "zavc/core/fs.hpp"

namespace zavc::settings {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_defaults_text =
    "# Zavlink — настройки\nlan=1\nip=0\ndht2=0\nmode=auto\ntray=1\nupdate_skip=\nsound=1\ntrusted=1\n"
    "voice_volume=1.00\nvoice_pc_volume=1.00\nvoice_mic_gain=1.00\nvoice_noise=1\nvoice_agc=1\nvoice_echo=1\n"
    "compact=0\npanel_mini=0\noverlay=1\noverlay_always=0\noverlay_corner=0\noverlay_x=16\noverlay_y=16\n"
    "overlay_monitor=0\npanel_pos=\ncall_labels=0\npresence=0\n";

TEST(SettingsText, DefaultsWriteTheFixedLayout) {
  EXPECT_EQ(format_settings(Settings{}), k_defaults_text);
  EXPECT_EQ(parse_settings(k_defaults_text), Settings{});
  EXPECT_EQ(parse_settings(""), Settings{});
}

TEST(SettingsText, EachKeyReadsByItsRule) {
  using Check = std::function<bool(const Settings&)>;
  const struct {
    std::string_view text;
    Check holds;
  } cases[] = {
      {"lan=true", [](const Settings& s) { return !s.lan; }},
      {" lan = 1 ", [](const Settings& s) { return s.lan; }},
      {"lan=01", [](const Settings& s) { return !s.lan; }},
      {"Lan=0", [](const Settings& s) { return s.lan; }},
      {"dht2=1", [](const Settings& s) { return !s.dht2; }},
      {"mode=LAN", [](const Settings& s) { return s.mode == ConnectMode::Auto; }},
      {"mode=dht", [](const Settings& s) { return s.mode == ConnectMode::Fallback; }},
      {"mode=ip", [](const Settings& s) { return s.mode == ConnectMode::DirectIp; }},
      {"voice_volume=3.5", [](const Settings& s) { return s.voice.volume == 2.0f; }},
      {"voice_volume=-1", [](const Settings& s) { return s.voice.volume == 0.0f; }},
      {"voice_volume=abc", [](const Settings& s) { return s.voice.volume == 1.0f; }},
      {"voice_volume=inf", [](const Settings& s) { return s.voice.volume == 1.0f; }},
      {"voice_mic_gain=+0.5e0", [](const Settings& s) { return s.voice.mic_gain == 0.5f; }},
      {"overlay_x=20000", [](const Settings& s) { return s.overlay_x == 10000; }},
      {"overlay_x=-20000", [](const Settings& s) { return s.overlay_x == -10000; }},
      {"overlay_x=12px", [](const Settings& s) { return s.overlay_x == 16; }},
      {"overlay_y=99999999999", [](const Settings& s) { return s.overlay_y == 16; }},
      {"overlay_y=+7", [](const Settings& s) { return s.overlay_y == 7; }},
      {"panel_pos= 10 , -20",
       [](const Settings& s) {
         return s.panel_pos == std::pair{10, -20};
       }},
      {"panel_pos=100001,5", [](const Settings& s) { return !s.panel_pos; }},
      {"panel_pos=10", [](const Settings& s) { return !s.panel_pos; }},
      {"panel_pos=", [](const Settings& s) { return !s.panel_pos; }},
      {"overlay_corner=7", [](const Settings& s) { return s.overlay_corner == 3; }},
      {"overlay_corner=2", [](const Settings& s) { return s.overlay_corner == 2; }},
      {"overlay_corner=-1", [](const Settings& s) { return s.overlay_corner == 0; }},
      {"overlay_monitor=200", [](const Settings& s) { return s.overlay_monitor == 16; }},
      {"overlay_monitor=300", [](const Settings& s) { return s.overlay_monitor == 0; }},
      {"presence=5", [](const Settings& s) { return s.presence == 2; }},
      {"presence=1", [](const Settings& s) { return s.presence == 1; }},
      {"update_skip=1.2=3", [](const Settings& s) { return s.update_skip == "1.2=3"; }},
      {"trusted=0\r\ntray=0\r\n", [](const Settings& s) { return !s.trusted && !s.tray; }},
      {"ip=1\nip=0", [](const Settings& s) { return !s.ip; }},
      {"ip=1", [](const Settings& s) { return s.ip; }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.holds(parse_settings(c.text))) << c.text;
}

TEST(SettingsText, WritingKeepsTheFileForm) {
  Settings s;
  s.panel_pos = std::pair{-5, 300};
  s.update_skip = "2.0.1\r\nsecond line";
  s.voice.volume = 0.75f;
  s.overlay_x = -40;
  s.overlay_corner = 9;
  s.presence = 7;
  const std::string text = format_settings(s);
  for (std::string_view line : {"panel_pos=-5,300\n", "update_skip=2.0.1\n", "voice_volume=0.75\n", "overlay_x=-40\n",
                                "overlay_corner=3\n", "presence=2\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  Settings back = parse_settings(text);
  EXPECT_EQ(back.panel_pos, s.panel_pos);
  EXPECT_EQ(back.update_skip, "2.0.1");
}

TEST(SettingsText, TheCommandLineOverridesTheFileForOneRun) {
  Settings file;
  file.lan = false;
  file.ip = true;
  file.mode = ConnectMode::Lan;
  const auto plain = with_saved_defaults(*main::parse_args({}), file);
  EXPECT_FALSE(plain.lan);
  EXPECT_TRUE(plain.ip);
  EXPECT_EQ(plain.mode, ConnectMode::Lan);
  const auto given = with_saved_defaults(*main::parse_args({"--no-lan", "--mode", "auto"}), Settings{});
  EXPECT_FALSE(given.lan);
  EXPECT_FALSE(given.ip);
  EXPECT_EQ(given.mode, ConnectMode::Auto);
  const auto ip = with_saved_defaults(*main::parse_args({"--ip"}), Settings{});
  EXPECT_TRUE(ip.ip);
}

struct SettingsStore : ::testing::Test {
  fs::path dir = fs::path(::testing::TempDir()) / ("zavc-settings-" + std::to_string(::getpid())) / "Zavlink";
  void TearDown() override { fs::remove_all(dir.parent_path()); }
};

TEST_F(SettingsStore, MissingOrBrokenFileGivesDefaultsAndSaveMakesAPrivateFolder) {
  EXPECT_EQ(load_settings(dir), Settings{});
  Settings s;
  s.ip = true;
  ASSERT_TRUE(save_settings(s, dir));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(load_settings(dir).ip);

  std::ofstream(dir / "settings.txt", std::ios::binary) << "ip=1\n\xff\xfe";
  EXPECT_EQ(load_settings(dir), Settings{});
}

// A writer changes its own keys; every other line stays as it was.
TEST_F(SettingsStore, AWriterChangesOnlyItsKeys) {
  Settings s;
  s.trusted = false;
  s.overlay_x = -3;
  s.update_skip = "1.5";
  ASSERT_TRUE(save_settings(s, dir));
  const std::string before = *core::read_file(dir / "settings.txt");

  ASSERT_TRUE(update_settings(dir, [](Settings& x) { x.ip = true; }));
  std::string after = *core::read_file(dir / "settings.txt");
  const auto at = after.find("ip=1\n");
  ASSERT_NE(at, std::string::npos);
  after.replace(at, 5, "ip=0\n");
  EXPECT_EQ(after, before);
}

// A save that cannot be made says so, and writes nothing.
TEST_F(SettingsStore, ASaveThatFailsReportsIt) {
  fs::create_directories(dir.parent_path());
  std::ofstream(dir) << "a file where the folder should be";
  EXPECT_FALSE(save_settings(Settings{}, dir));
  EXPECT_FALSE(update_settings(dir, [](Settings& x) { x.ip = true; }));
}

}  // namespace
}  // namespace zavc::settings
