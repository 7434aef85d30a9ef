// The main window's repaint pulse, as the tray and the session windows use it.
#include <gtest/gtest.h>

#include <QTest>

#include "gui/window_actions.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

TEST(WindowActions, RepaintPulseFlipsTheFlagAndBack) {
  ui::test::ensure_gui();
  auto window = ui::MainWindow::create_detached();
  // Ends before the facade goes: a detached facade is deleted at once then.
  ui::LoopScope loop;
  toggle_window_flag(*window, 40);
  EXPECT_TRUE(window->redraw_toggle());
  QTest::qWait(20);
  toggle_window_flag(*window, 40);  // a second pulse 20 ms later
  EXPECT_FALSE(window->redraw_toggle());
  QTest::qWait(30);  // the first pulse ends
  EXPECT_TRUE(window->redraw_toggle());
  QTest::qWait(30);  // and the second
  EXPECT_FALSE(window->redraw_toggle());
}

}  // namespace
}  // namespace zavc::gui
