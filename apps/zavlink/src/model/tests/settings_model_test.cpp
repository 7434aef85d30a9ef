// The run's settings in memory over a held writer, and the data folder's
// state that the stores report to: a change shows at once, a change whose
// save failed goes back (with the changes still on their way laid over what
// is kept), and the notice lasts until the failing store writes again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <deque>
#include <thread>

#include "model/data_folder.hpp"
#include "model/settings_model.hpp"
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

TEST_F(SettingsModelTest, AChangeShowsAtOnceAndAFailedOneGoesBackWhileTheFolderSaysWhy) {
  EXPECT_TRUE(model_->current().tray) << "the record as read";
  failing_ = true;
  std::vector<bool> heard;
  auto note = [&heard](const Result<void>& r) { heard.push_back(r.has_value()); };
  model_->change([](Settings& s) { s.tray = false; }, "", note);
  EXPECT_FALSE(model_->current().tray) << "shown before it is written";
  EXPECT_EQ(changed_->count(), 1);
  settle();
  EXPECT_TRUE(model_->current().tray) << "what the file keeps";
  EXPECT_EQ(changed_->count(), 2);
  EXPECT_EQ(heard, std::vector<bool>{false});
  const auto problem = folder_->problem();
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->folder, "/home/анна/.local/share/Zavlink");
  EXPECT_EQ(problem->reason, "Operation not permitted") << "the innermost cause";
  EXPECT_EQ(notice_->count(), 1);
  EXPECT_NE(write_problem_text(*problem).find("/home/анна/.local/share/Zavlink"), std::string::npos);

  // Two changes, the first's write failing while the second waits: the
  // first goes back, the second still shows.
  model_->change([](Settings& s) { s.compact = true; }, "", note);
  ASSERT_EQ(jobs_.size(), 1u);
  auto first = std::move(jobs_.front());
  jobs_.pop_front();
  first();
  model_->change([](Settings& s) { s.overlay_x = 77; }, "", note);
  failing_ = false;
  QCoreApplication::processEvents();
  EXPECT_FALSE(model_->current().compact);
  EXPECT_EQ(model_->current().overlay_x, 77) << "the change on its way stays shown";
  EXPECT_TRUE(folder_->problem()) << "no write has worked yet";
  settle();
  EXPECT_EQ(model_->current().overlay_x, 77);
  EXPECT_EQ(file_.overlay_x, 77);
  EXPECT_FALSE(file_.compact);
  EXPECT_TRUE(file_.tray);
  EXPECT_EQ(heard, (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(folder_->problem()) << "a write that works takes the notice away";
  EXPECT_EQ(notice_->count(), 2);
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
