// The one writer of settings.txt: writes one at a time in the order made,
// folds what comes during a write, and lets two areas' keys both land.
#include "settings/writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <utility>
#include <thread>

#include "zavc/core/log_setup.hpp"

namespace zavc::settings {
namespace {

namespace fs = std::filesystem;

TEST(SettingsWriter, OneWriteAtATimeFoldingWhatCameMeanwhile) {
  std::deque<std::function<void()>> queue;
  bool runner_open = true;
  Settings file;
  int saves = 0;
  auto writer = SettingsWriter::create(
      Settings{},
      [&](std::function<void()> job) {
        if (!runner_open) return false;
        queue.push_back(std::move(job));
        return true;
      },
      [&](const Settings& s) -> Result<void> {
        file = s;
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
  EXPECT_TRUE(file.ip);
  EXPECT_FALSE(file.compact) << "the later choice wins";
  EXPECT_EQ(writer->stored(), file);

  writer->change([](Settings& s) { s.ip = true; });
  ASSERT_EQ(queue.size(), 1u);
  queue.front()();
  queue.pop_front();
  EXPECT_EQ(saves, 1) << "a change to what is stored writes nothing";

  // The run is ending: a change is not written on the caller's thread, and
  // its caller hears so.
  runner_open = false;
  std::optional<Result<void>> heard;
  writer->change([](Settings& s) { s.panel_mini = true; }, SettingsWriter::k_not_saved,
                 [&](const Result<void>& saved, bool wrote, const Settings& stored) {
                   heard = saved;
                   EXPECT_FALSE(wrote);
                   EXPECT_FALSE(stored.panel_mini);
                 });
  EXPECT_EQ(saves, 1);
  ASSERT_TRUE(heard);
  EXPECT_FALSE(*heard);
  EXPECT_FALSE(writer->stored().panel_mini);
  EXPECT_TRUE(writer->flush(std::chrono::milliseconds(0)));
}

// A save that fails keeps the stored record as it was, and each folded
// change hears it; the next change starts from what is stored.
TEST(SettingsWriter, AFailedSaveKeepsTheStoredRecord) {
  std::function<void()> held;
  bool fails = true;
  std::vector<Settings> saved;
  auto writer = SettingsWriter::create(
      Settings{},
      [&](std::function<void()> job) {
        held = std::move(job);
        return true;
      },
      [&](const Settings& s) -> Result<void> {
        if (fails) return fail(Error("не удалось записать", Error("диск только для чтения")));
        saved.push_back(s);
        return {};
      });
  int failed = 0;
  auto count = [&](const Result<void>& r, bool wrote, const Settings& stored) {
    EXPECT_TRUE(wrote);
    EXPECT_FALSE(stored.compact);
    if (!r) ++failed;
  };
  writer->change([](Settings& s) { s.compact = true; }, "", count);
  writer->change([](Settings& s) { s.overlay_x = 5; }, "", count);
  ASSERT_TRUE(held);
  std::exchange(held, {})();
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(writer->stored(), Settings{});

  fails = false;
  writer->change([](Settings& s) { s.ip = true; });
  std::exchange(held, {})();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].ip);
  EXPECT_FALSE(saved[0].compact) << "a change that failed is not written later";
  EXPECT_EQ(saved[0].overlay_x, Settings{}.overlay_x);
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
        Settings{},
        [&](std::function<void()> job) {
          held = std::move(job);
          return true;
        },
        [&](const Settings&) -> Result<void> {
          if (c.fails) return fail(Error("нет места на диске"));
          return {};
        });
    for (const auto& w : c.warnings) writer->change([](Settings& s) { ++s.overlay_x; }, w);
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
  auto writer = SettingsWriter::create(
      load_settings(dir),
      [&](std::function<void()> job) {
        std::lock_guard lock(runners_mutex);
        runners.emplace_back(std::move(job));
        return true;
      },
      [dir](const Settings& s) { return save_settings(s, dir); });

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

// Each write reads the file anew: a key another program changed since the
// start (the console, an editor) stays; a file there but unreadable is not
// taken for the defaults.
TEST(SettingsWriter, EachWriteStartsFromTheFileAsItIsNow) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("zavc-settings-reread-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ASSERT_TRUE(update_settings(dir, [](Settings& s) { s.compact = true; }));
  core::Runtime runtime(1);
  auto writer = SettingsWriter::on_pool(dir, load_settings(dir), runtime.executor());
  ASSERT_TRUE(update_settings(dir, [](Settings& s) { s.presence = 2; }));
  writer->change([](Settings& s) { s.overlay_x = 90; });
  ASSERT_TRUE(writer->flush());
  Settings now = load_settings(dir);
  EXPECT_EQ(now.presence, 2) << "the other program's change stays";
  EXPECT_EQ(now.overlay_x, 90);
  EXPECT_TRUE(now.compact);
  EXPECT_EQ(writer->stored(), now);

  // A folder where the file should be: unreadable, so what was last known
  // stands in rather than the defaults.
  fs::rename(dir / "settings.txt", dir / "kept.txt");
  fs::create_directory(dir / "settings.txt");
  EXPECT_FALSE(read_settings_now(dir));
  fs::remove(dir / "settings.txt");
  EXPECT_EQ(read_settings_now(dir), Settings{}) << "a missing file is the defaults";
  fs::remove_all(dir);
  runtime.shutdown();
}

}  // namespace
}  // namespace zavc::settings
