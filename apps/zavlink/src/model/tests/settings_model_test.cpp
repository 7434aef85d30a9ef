// The run's settings in memory over a held writer, and the data folder's
// state that the stores report to: a change shows at once, a change whose
// save failed stays and is written with the next save or once the folder's
// probe finds it writable, the notice lasts until a store writes again or
// the probe's write works, and a change of the file on disk is read in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <deque>
#include <thread>

#include "model/data_folder.hpp"
#include "model/settings_model.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::model {
namespace {

using settings::Settings;

class SettingsModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::test::ensure_gui();
    Settings stored;
    stored.tray = true;
    auto writer = settings::SettingsWriter::create(
        stored,
        [this](std::function<void()> job) {
          jobs_.push_back(std::move(job));
          return true;
        },
        [this](const Settings& s) -> Result<void> {
          if (failing_) return fail(Error("настройки не записаны", Error("Operation not permitted")));
          file_ = s;
          return {};
        });
    model_ = SettingsModel::create(std::move(writer), folder_);
    changed_ = std::make_unique<QSignalSpy>(model_.get(), &SettingsModel::changed);
    notice_ = std::make_unique<QSignalSpy>(folder_.get(), &DataFolder::changed);
  }
  // Runs the held write, then what it posted back.
  void settle() {
    while (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
    QCoreApplication::processEvents();
  }

  ui::LoopScope loop_;
  std::deque<std::function<void()>> jobs_;
  bool failing_ = false;
  Settings file_;
  std::shared_ptr<DataFolder> folder_ = std::make_shared<DataFolder>("/home/анна/.local/share/Zavlink");
  std::shared_ptr<SettingsModel> model_;
  std::unique_ptr<QSignalSpy> changed_;
  std::unique_ptr<QSignalSpy> notice_;
};

TEST_F(SettingsModelTest, AChangeWhoseSaveFailedStaysAndIsWrittenWithTheNextWhileTheFolderSaysWhy) {
  EXPECT_TRUE(model_->current().tray) << "the record as read";
  failing_ = true;
  std::vector<bool> heard;
  auto note = [&heard](const Result<void>& r) { heard.push_back(r.has_value()); };
  model_->change([](Settings& s) { s.tray = false; }, "", note);
  EXPECT_FALSE(model_->current().tray) << "shown before it is written";
  EXPECT_EQ(changed_->count(), 1);
  settle();
  EXPECT_FALSE(model_->current().tray) << "kept for this run";
  EXPECT_EQ(model_->unsaved(), 1u);
  EXPECT_EQ(changed_->count(), 1);
  EXPECT_EQ(heard, std::vector<bool>{false});
  const auto problem = folder_->problem();
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->folder, "/home/анна/.local/share/Zavlink");
  EXPECT_EQ(problem->reason, "Operation not permitted") << "the innermost cause";
  EXPECT_EQ(notice_->count(), 1);
  EXPECT_NE(write_problem_text(*problem).find("/home/анна/.local/share/Zavlink"), std::string::npos);

  // Two changes, the first's write failing (the one that failed before goes
  // along) while the second waits: all stay shown; once writing works the
  // second is saved, and the next save takes the two that failed.
  model_->change([](Settings& s) { s.compact = true; }, "", note);
  ASSERT_EQ(jobs_.size(), 1u);
  auto first = std::move(jobs_.front());
  jobs_.pop_front();
  first();
  model_->change([](Settings& s) { s.overlay_x = 77; }, "", note);
  failing_ = false;
  QCoreApplication::processEvents();
  EXPECT_TRUE(model_->current().compact);
  EXPECT_FALSE(model_->current().tray);
  EXPECT_EQ(model_->current().overlay_x, 77) << "the change on its way stays shown";
  EXPECT_TRUE(folder_->problem()) << "no write has worked yet";
  settle();
  EXPECT_EQ(file_.overlay_x, 77);
  EXPECT_TRUE(file_.tray);
  EXPECT_EQ(model_->unsaved(), 2u) << "the two that failed wait for the next save";
  EXPECT_FALSE(model_->current().tray);
  EXPECT_TRUE(model_->current().compact);
  model_->change([](Settings& s) { s.call_labels = true; }, "", note);
  settle();
  EXPECT_FALSE(file_.tray);
  EXPECT_TRUE(file_.compact);
  EXPECT_TRUE(file_.call_labels);
  EXPECT_EQ(model_->unsaved(), 0u);
  EXPECT_EQ(heard, (std::vector<bool>{false, false, true, true}));
  EXPECT_FALSE(folder_->problem()) << "a write that works takes the notice away";
  EXPECT_EQ(model_->current(), file_);
}

// While a store cannot write, the folder is probed: the first probe that
// writes takes the notice away, and a setting not saved yet is saved then,
// without a change of the user's.
TEST(DataFolderProbe, TheNoticeGoesOnceTheFolderTakesWritesAndAnUnsavedSettingIsSavedThen) {
  ui::test::ensure_gui();
  ui::LoopScope loop;
  std::deque<std::function<void()>> pool;
  bool writable = false;
  int probes = 0;
  FolderProbe probe;
  probe.background = [&](std::function<void()> job) {
    pool.push_back(std::move(job));
    return true;
  };
  probe.write = [&]() -> Result<void> {
    ++probes;
    if (!writable) return fail(Error("Operation not permitted"));
    return {};
  };
  probe.every = std::chrono::milliseconds(1);
  auto folder = std::make_shared<DataFolder>("/data", probe);
  Settings file;
  auto writer = settings::SettingsWriter::create(
      Settings{},
      [](std::function<void()> job) {
        job();
        return true;
      },
      [&](const Settings& s) -> Result<void> {
        if (!writable) return fail(Error("Operation not permitted"));
        file = s;
        return {};
      });
  auto model = SettingsModel::create(std::move(writer), folder);
  auto run_pool = [&] {
    while (!pool.empty()) {
      auto job = std::move(pool.front());
      pool.pop_front();
      job();
    }
    QCoreApplication::processEvents();
  };
  auto pump = [&](const std::function<bool()>& done) {
    return zavc::test::wait_until(
        [&] {
          QCoreApplication::processEvents();
          run_pool();
          return done();
        },
        std::chrono::seconds(10));
  };

  EXPECT_TRUE(pump([&] { return true; }));
  EXPECT_EQ(probes, 0) << "no probe while every write works";
  model->change([](Settings& s) { s.tray = false; });
  ASSERT_TRUE(pump([&] { return folder->problem().has_value(); }));
  ASSERT_TRUE(pump([&] { return probes >= 2; })) << "probed while it cannot write";
  EXPECT_TRUE(folder->problem());
  EXPECT_EQ(file, Settings{});

  writable = true;
  EXPECT_TRUE(pump([&] { return !folder->problem(); }));
  EXPECT_TRUE(pump([&] { return !file.tray; })) << "saved once the folder takes writes";
  EXPECT_EQ(model->unsaved(), 0u);
  const int after = probes;
  EXPECT_TRUE(pump([&] { return true; }));
  EXPECT_EQ(probes, after) << "the probe stops with the notice";
}

// The log says when the folder takes writes again, whichever write finds it
// first: the failing stores' own or the probe's, and only once every store
// that could not write can.
TEST(DataFolderProbe, TheLogSaysTheFolderTakesWritesAgainWhicheverWriteFindsIt) {
  ui::test::ensure_gui();
  ui::LoopScope loop;
  std::string logged;
  log::install_for_tests(*log::Filter::parse("info"), false, &logged);
  struct Uninstall {
    ~Uninstall() { log::uninstall_for_tests(); }
  } uninstall;
  auto times_said = [&] {
    int n = 0;
    for (auto at = logged.find("в папку данных снова можно записать"); at != std::string::npos;
         at = logged.find("в папку данных снова можно записать", at + 1))
      ++n;
    return n;
  };
  for (const bool by_probe : {false, true}) {
    SCOPED_TRACE(by_probe ? "the probe's write" : "the stores' own writes");
    logged.clear();
    std::deque<std::function<void()>> pool;
    FolderProbe probe;
    probe.background = [&](std::function<void()> job) {
      pool.push_back(std::move(job));
      return true;
    };
    probe.write = [] { return Result<void>{}; };
    probe.every = std::chrono::milliseconds(1);
    auto folder = std::make_shared<DataFolder>("/data", probe);
    folder->report(Store::Chats, fail(Error("чаты не записаны", Error("Operation not permitted"))));
    folder->report(Store::Book, fail(Error("Operation not permitted")));
    if (by_probe) {
      ASSERT_TRUE(zavc::test::wait_until(
          [&] {
            QCoreApplication::processEvents();
            return !pool.empty();
          },
          std::chrono::seconds(10)));
      auto job = std::move(pool.front());
      job();
      QCoreApplication::processEvents();
    } else {
      folder->report(Store::Chats, {});
      EXPECT_EQ(times_said(), 0) << "the book still cannot write: " << logged;
      folder->report(Store::Book, {});
    }
    EXPECT_FALSE(folder->problem());
    EXPECT_EQ(times_said(), 1) << logged;
  }
}

// settings.txt changed by another program: its keys are read in, this
// run's changes not yet saved stay laid over them, and this program's own
// write is never taken for another's.
TEST(SettingsFollowTheFile, AChangeOnDiskIsReadInWithoutUndoingThisRunsOwn) {
  ui::test::ensure_gui();
  ui::LoopScope loop;
  zavc::test::TempDir dir;
  // This thread is the test's: the writes on it are the test's.
  const core::DiskAllowed test_writes;
  Settings start;
  start.compact = true;
  ASSERT_TRUE(settings::save_settings(start, dir.path()));
  bool refused = false;
  auto writer = settings::SettingsWriter::create(
      settings::load_settings(dir.path()),
      [](std::function<void()> job) {
        job();
        return true;
      },
      [&](const Settings& s) -> Result<void> {
        if (refused) return fail(Error("Read-only file system"));
        return settings::save_settings(s, dir.path());
      },
      [&] { return settings::read_settings_now(dir.path()); });
  auto model = SettingsModel::create(std::move(writer), nullptr, [](std::function<void()> fn) {
    fn();
    return true;
  });
  model->follow_file(dir.path(), std::chrono::milliseconds(1));
  QSignalSpy changed(model.get(), &SettingsModel::changed);
  auto pump_until = [](const std::function<bool()>& done) {
    return zavc::test::wait_until(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        std::chrono::seconds(10));
  };

  // Another program writes the file (the console, an editor).
  ASSERT_TRUE(settings::update_settings(dir.path(), [](Settings& s) { s.presence = 2; }));
  ASSERT_TRUE(pump_until([&] { return model->current().presence == 2; }));
  EXPECT_TRUE(model->current().compact);
  EXPECT_GE(changed.count(), 1);

  // This run's own write: read back, it changes nothing.
  changed.clear();
  model->change([](Settings& s) { s.overlay_x = 40; });
  EXPECT_EQ(changed.count(), 1);
  model->reload();
  EXPECT_EQ(changed.count(), 1) << "its own write is no news";
  EXPECT_EQ(settings::load_settings(dir.path()).overlay_x, 40);
  EXPECT_EQ(settings::load_settings(dir.path()).presence, 2) << "the other program's key stays";

  // A change this run could not save, then another program's: both show,
  // and the next save writes this run's over the other's keys.
  refused = true;
  model->change([](Settings& s) { s.tray = false; });
  refused = false;
  ASSERT_TRUE(settings::update_settings(dir.path(), [](Settings& s) { s.call_labels = true; }));
  ASSERT_TRUE(pump_until([&] { return model->current().call_labels; }));
  EXPECT_FALSE(model->current().tray) << "not undone by the file";
  ASSERT_TRUE(model->flush());
  const Settings now = settings::load_settings(dir.path());
  EXPECT_FALSE(now.tray);
  EXPECT_TRUE(now.call_labels);
  EXPECT_EQ(now.presence, 2);
  EXPECT_EQ(now.overlay_x, 40);
}

// settings.txt is read on the pool and taken in back on the UI thread; a
// read that began before this program's own write settled does not take
// the record back to what the file held before that write.
TEST(SettingsFollowTheFile, TheFileIsReadOffTheUiThreadAndAnOlderReadDoesNotUndoAWrite) {
  ui::test::ensure_gui();
  zavc::test::TempDir dir;
  const core::DiskAllowed test_writes;
  ASSERT_TRUE(settings::save_settings(Settings{}, dir.path()));
  std::deque<std::function<void()>> pool, posts;
  auto into = [](std::deque<std::function<void()>>& q) {
    return [&q](std::function<void()> fn) {
      q.push_back(std::move(fn));
      return true;
    };
  };
  auto run = [](std::deque<std::function<void()>>& q) {
    while (!q.empty()) {
      auto fn = std::move(q.front());
      q.pop_front();
      fn();
    }
  };
  auto writer = settings::SettingsWriter::create(
      settings::load_settings(dir.path()), into(pool),
      [&](const Settings& s) { return settings::save_settings(s, dir.path()); },
      [&] { return settings::read_settings_now(dir.path()); });
  auto model = SettingsModel::create(writer, nullptr, into(posts), into(pool));
  // No event loop runs here: only reload() looks at the file.
  model->follow_file(dir.path());

  ASSERT_TRUE(settings::update_settings(dir.path(), [](Settings& s) { s.presence = 2; }));
  model->reload();
  EXPECT_EQ(model->current().presence, 0) << "read on the UI thread";
  ASSERT_EQ(pool.size(), 1u);
  run(pool);
  EXPECT_EQ(model->current().presence, 0) << "taken in off the UI thread";
  run(posts);
  EXPECT_EQ(model->current().presence, 2);

  // The file read, then this program's write, whose outcome reaches the
  // UI thread before the read does.
  model->reload();
  run(pool);
  model->change([](Settings& s) { s.overlay_x = 40; });
  run(pool);
  ASSERT_EQ(posts.size(), 2u);
  auto read = std::move(posts.front());
  auto written = std::move(posts.back());
  posts.clear();
  written();
  read();
  EXPECT_EQ(model->current().overlay_x, 40) << "the older read undid the write";
  run(pool);
  run(posts);
  EXPECT_EQ(model->current().overlay_x, 40);
  EXPECT_EQ(writer->stored().overlay_x, 40);
  EXPECT_EQ(model->current().presence, 2);
  EXPECT_TRUE(pool.empty() && posts.empty()) << "read again once, then still";
}

// Each store has its part: the notice goes only once every failing store
// wrote again, and a report from another thread reaches the UI thread.
TEST_F(SettingsModelTest, TheNoticeLastsUntilEveryFailingStoreWritesAgain) {
  folder_->report(Store::Chats, fail(Error("чаты не записаны", Error("No space left on device"))));
  folder_->report(Store::Book, fail(Error("Read-only file system")));
  ASSERT_TRUE(folder_->problem());
  EXPECT_EQ(folder_->problem()->reason, "No space left on device");
  folder_->report(Store::Chats, {});
  ASSERT_TRUE(folder_->problem());
  EXPECT_EQ(folder_->problem()->reason, "Read-only file system");
  std::thread([folder = folder_] { folder->report(Store::Book, {}); }).join();
  EXPECT_TRUE(folder_->problem()) << "posted to the UI thread";
  QCoreApplication::processEvents();
  EXPECT_FALSE(folder_->problem());
  EXPECT_EQ(notice_->count(), 3) << "on, the reason changed, off";
}

}  // namespace
}  // namespace zavc::model
