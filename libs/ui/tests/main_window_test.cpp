// The main window as the program builds it: size limits, navigation, pages.
#include <QSignalSpy>
#include <QTest>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

class MainWindowTest : public UiTest {
 protected:
  void build() {
    auto made = MainWindow::create();
    ASSERT_TRUE(made) << made.error().full();
    main_ = *made;
    main_->window().show();
    QTest::mouseMove(&main_->window(), QPoint(-20, -20));
    settle();
  }
  void TearDown() override {
    main_.reset();
    UiTest::TearDown();
  }

  std::shared_ptr<MainWindow> main_;
};

}  // namespace

TEST_F(MainWindowTest, OpensAtItsSizeWithItsLimits) {
  build();
  QQuickWindow& w = main_->window();
  EXPECT_EQ(w.title(), "Zavlink");
  EXPECT_EQ(w.width(), 1200);
  EXPECT_EQ(w.height(), 780);
  EXPECT_EQ(w.minimumSize(), QSize(980, 700));
  EXPECT_EQ(main_->page_content_width(), 1200 - 240 - 96);
}
