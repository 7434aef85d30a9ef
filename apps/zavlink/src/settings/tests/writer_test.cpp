// The one writer of settings.txt: writes one at a time in the order made,
// folds what comes during a write, and lets two areas' keys both land.
#include "settings/writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <thread>

#include "zavc/core/log_setup.hpp"

namespace zavc::settings {
namespace {

namespace fs = std::filesystem;

TEST(SettingsWriter, OneWriteAtATimeFoldingWhatCameMeanwhile) {
  std::deque<std::function<void()>> queue;
  bool runner_open = true;
  Settings stored;
  int saves = 0;
  auto writer = SettingsWriter::create(
      [&](std::function<void()> job) {
        if (!runner_open) return false;
        queue.push_back(std::move(job));
        return true;
      },
      [&](const SettingsWriter::Change& change) -> Result<void> {
        change(stored);
        ++saves;
        return {};
      });

  writer->change([](Settings& s) { s.compact = true; });
  writer->change([](Settings& s) { s.ip = true; });
  writer->change([](Settings& s) { s.compact = false; });
  ASSERT_EQ(queue.size(), 1u) << "changes during a write wait for it";
  EXPECT_EQ(saves, 0) << "nothing is written on the caller's thread";
  queue.front()();
  queue.pop_front();
  EXPECT_EQ(saves, 1) << "three changes, one save";
  EXPECT_TRUE(stored.ip);
  EXPECT_FALSE(stored.compact) << "the later choice wins";

  writer->change([](Settings& s) { s.tray = false; });
  ASSERT_EQ(queue.size(), 1u) << "the next change starts a new write";
  runner_open = false;
  queue.front()();
  writer->change([](Settings& s) { s.panel_mini = true; });
  EXPECT_EQ(saves, 3) << "without a runner the write happens at once";
  EXPECT_TRUE(stored.panel_mini);
  EXPECT_FALSE(stored.tray);
  EXPECT_TRUE(writer->flush(std::chrono::milliseconds(0)));
}

// A failed save says whose change it lost, each text once; an empty text
// says nothing, and a save that works says nothing either.
TEST(SettingsWriter, AFailedSaveLogsEachCallersOwnWarning) {
  const struct {
    const char* name;
    std::vector<std::string> warnings;  // one change each, folded into one save
    bool fails;
    std::vector<std::string> logged;
  } cases[] = {
      {"default", {std::string(SettingsWriter::k_not_saved)}, true, {"настройки не сохранены"}},
      {"sound", {"настройка звука не сохранена"}, true, {"настройка звука не сохранена"}},
      {"dropped", {""}, true, {}},
      {"folded, each once",
       {"место панели не сохранилось", "", "настройки голоса не сохранены", "место панели не сохранилось"},
       true,
       {"место панели не сохранилось", "настройки голоса не сохранены"}},
      {"saved", {"настройка не сохранена"}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    zavc::log::install_for_tests(*zavc::log::Filter::parse("warn"), false, &log);
    std::function<void()> held;
    auto writer = SettingsWriter::create(
        [&](std::function<void()> job) {
          held = std::move(job);
          return true;
        },
        [&](const SettingsWriter::Change&) -> Result<void> {
          if (c.fails) return fail(Error("нет места на диске"));
          return {};
        });
    for (const auto& w : c.warnings) writer->change([](Settings&) {}, w);
    ASSERT_TRUE(held);
    held();
    zavc::log::uninstall_for_tests();
    std::vector<std::string> logged;
    for (const char* text : {"настройки не сохранены", "настройка звука не сохранена", "настройка не сохранена",
                             "настройки голоса не сохранены", "место панели не сохранилось"}) {
      for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) logged.push_back(text);
    }
    auto sorted = [](std::vector<std::string> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    EXPECT_EQ(sorted(logged), sorted(c.logged)) << log;
    if (!c.logged.empty()) {
      EXPECT_NE(log.find("нет места на диске"), std::string::npos) << log;
    }
  }
}

// The settings page and the host panel change their keys from two threads
// at once, on a real runner: every key of both lands, other lines stay.
TEST(SettingsWriter, TwoAreasAtOnceBothLand) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("zavc-settings-writer-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ASSERT_TRUE(update_settings(dir, [](Settings& s) { s.update_skip = "2.0.1"; }));
  std::vector<std::thread> runners;
  std::mutex runners_mutex;
  auto writer = SettingsWriter::create(dir, [&](std::function<void()> job) {
    std::lock_guard lock(runners_mutex);
    runners.emplace_back(std::move(job));
    return true;
  });

  constexpr int k_rounds = 200;
  std::thread settings_page([&] {
    for (int i = 0; i <= k_rounds; ++i) writer->change([i](Settings& s) { s.overlay_x = i; });
  });
  std::thread panel([&] {
    for (int i = 0; i <= k_rounds; ++i) writer->change([i](Settings& s) { s.panel_pos = std::pair{i, -i}; });
  });
  settings_page.join();
  panel.join();
  ASSERT_TRUE(writer->flush(std::chrono::seconds(60)));
  {
    std::lock_guard lock(runners_mutex);
    for (auto& t : runners) t.join();
  }

  const auto stored = load_settings(dir);
  EXPECT_EQ(stored.overlay_x, k_rounds);
  EXPECT_EQ(stored.panel_pos, (std::pair{k_rounds, -k_rounds}));
  EXPECT_EQ(stored.update_skip, "2.0.1");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zavc::settings
