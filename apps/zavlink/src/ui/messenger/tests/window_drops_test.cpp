// Files dropped on the main window: taken into the call's chat only on the
// call's page with a call that takes files, all files of one drop at once,
// and the drop cover shown while files are dragged over a call, one that
// takes none included.
#include "ui/messenger/window_drops.hpp"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QWindow>
#include <memory>
#include <vector>

#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::messenger_ui {
namespace {

using states::CallPhase;
using states::Page;

// The cover shows over the call on its page, also when the call takes no
// files (it says so then); files are taken only by a call that takes them.
TEST(WindowDropsLogic, TheCallTakesFilesOnItsPageWithACallThatTakesThem) {
  struct Case {
    Page page;
    CallPhase phase;
    bool files;
    bool cover, take;
  } cases[] = {
      {Page::Home, CallPhase::InCall, true, true, true},        {Page::Home, CallPhase::Calling, true, true, true},
      {Page::Home, CallPhase::Sharing, true, true, true},       {Page::Home, CallPhase::None, true, false, false},
      {Page::Home, CallPhase::InCall, false, true, false},      {Page::Home, CallPhase::Calling, false, true, false},
      {Page::Messenger, CallPhase::InCall, true, false, false}, {Page::Files, CallPhase::InCall, true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call_covers_drags(c.page, c.phase), c.cover) << int(c.page) << int(c.phase) << c.files;
    EXPECT_EQ(call_takes_files(c.page, c.phase, c.files), c.take) << int(c.page) << int(c.phase) << c.files;
  }

  EXPECT_EQ(dropped_paths({QUrl::fromLocalFile("/tmp/б.txt"), QUrl("https://example.org/a.txt"),
                           QUrl::fromLocalFile("/tmp/a b.png"), QUrl()}),
            QStringList({"/tmp/б.txt", "/tmp/a b.png"}));
  EXPECT_TRUE(dropped_paths({QUrl("https://example.org/a.txt")}).isEmpty());
}

class WindowDropsTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window_ = std::make_unique<QWindow>();
    WindowDrops::install(
        *window_, state_, [this] { return page_; }, [this](const QStringList& p) { dropped_.push_back(p); });
    files_.setUrls({QUrl::fromLocalFile("/tmp/1.txt"), QUrl::fromLocalFile("/tmp/2.txt"), QUrl("https://example.org/x"),
                    QUrl::fromLocalFile("/tmp/3.txt")});
  }
  // Whether the window took the event.
  bool enter(const QMimeData& data) {
    QDragEnterEvent e(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &e);
    return e.isAccepted();
  }
  bool drop(const QMimeData& data) {
    QDropEvent e(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &e);
    return e.isAccepted();
  }
  void leave() {
    QDragLeaveEvent e;
    QCoreApplication::sendEvent(window_.get(), &e);
  }

  std::unique_ptr<QWindow> window_;
  UiState state_{nullptr};
  Page page_ = Page::Home;
  QMimeData files_;
  std::vector<QStringList> dropped_;
};

TEST_F(WindowDropsTest, OneDropHandsAllItsFilesToTheCallAtOnce) {
  const auto& dropped = dropped_;
  // No call: the window lets the drag pass and shows no cover.
  EXPECT_FALSE(enter(files_));
  EXPECT_FALSE(state_.file_drop_armed());
  EXPECT_FALSE(drop(files_));
  EXPECT_TRUE(dropped.empty());

  state_.set_call_phase(CallPhase::InCall);
  EXPECT_TRUE(enter(files_));
  EXPECT_TRUE(state_.file_drop_armed());
  leave();
  EXPECT_FALSE(state_.file_drop_armed());

  EXPECT_TRUE(enter(files_));
  EXPECT_TRUE(drop(files_));
  EXPECT_FALSE(state_.file_drop_armed());
  // At once, not after a pause, in drop order.
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], QStringList({"/tmp/1.txt", "/tmp/2.txt", "/tmp/3.txt"}));

  // Text, a peer that cannot take files, another page: nothing is taken.
  QMimeData text;
  text.setText("привет");
  EXPECT_FALSE(enter(text));
  EXPECT_FALSE(drop(text));
  // A call that takes no files covers the drag to say so, and refuses it.
  state_.set_call_files_available(false);
  EXPECT_FALSE(enter(files_));
  EXPECT_TRUE(state_.file_drop_armed());
  leave();
  EXPECT_FALSE(state_.file_drop_armed());
  EXPECT_FALSE(enter(files_));
  EXPECT_FALSE(drop(files_));
  EXPECT_FALSE(state_.file_drop_armed());
  EXPECT_FALSE(enter(text));
  EXPECT_FALSE(state_.file_drop_armed()) << "text is no file";
  state_.set_call_files_available(true);
  page_ = Page::Messenger;
  EXPECT_FALSE(enter(files_));
  EXPECT_FALSE(state_.file_drop_armed());
  EXPECT_FALSE(drop(files_));
  EXPECT_EQ(dropped.size(), 1u);
}

}  // namespace
}  // namespace zavc::ui::messenger_ui
