// The main window's repaint pulse, as the tray and the session windows use it.
#include <gtest/gtest.h>

#include <QTest>

#include <vector>

#include "gui/window_actions.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

// Each pulse flips the flag at once and back when its time is up, a second
// pulse inside the first too. The flips are recorded as they come: a loaded
// machine may end both pulses in one turn of the loop.
TEST(WindowActions, RepaintPulseFlipsTheFlagAndBack) {
  ui::test::ensure_gui();
  auto window = ui::MainWindow::create_detached();
  // Ends before the facade goes: a detached facade is deleted at once then.
  ui::LoopScope loop;
  std::vector<bool> flips;
  QObject::connect(window.get(), &ui::MainWindow::redraw_toggle_changed, window.get(),
                   [&] { flips.push_back(window->redraw_toggle()); });
  toggle_window_flag(*window, 40);
  toggle_window_flag(*window, 60);  // a second pulse before the first ends
  EXPECT_EQ(flips, (std::vector<bool>{true, false})) << "nothing flips back before its time";
  EXPECT_TRUE(QTest::qWaitFor([&] { return flips.size() >= 4; }, 30'000));
  EXPECT_EQ(flips, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(window->redraw_toggle());
}

}  // namespace
}  // namespace zavc::gui
