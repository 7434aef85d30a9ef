// The one writer of settings.txt: writes one at a time in the order made,
// folds what comes during a write, and lets two areas' keys both land.
#include "settings/writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <thread>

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
