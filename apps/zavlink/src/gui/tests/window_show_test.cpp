// The main window brought back as it was left: a real window, in a process
// of its own (a window made first fixes the scene graph another case sets).
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <functional>

#include "area/main_window_moves.hpp"
#include "gui/window_actions.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

// A maximised window closed to the tray, or minimised, comes back maximised
// whichever way it is brought back: a second start's hand-over (as the
// tray's "Открыть Zavlink") and the other windows' way to the call view.
TEST(WindowShow, AMaximisedWindowComesBackMaximised) {
  ui::test::ensure_gui();
  auto made = ui::MainWindow::create();
  ASSERT_TRUE(made) << made.error().full();
  std::shared_ptr<ui::MainWindow> window = *made;
  ui::LoopScope loop;
  QQuickWindow& w = window->window();
  const struct {
    const char* how;
    std::function<void()> away;
    std::function<void()> back;
  } cases[] = {
      {"closed, then the main window shown", [&] { w.close(); },
       [&] { show_main_window(ui::UiWindow::as_weak(*window)); }},
      {"minimised, then the main window shown", [&] { w.setWindowStates(w.windowStates() | Qt::WindowMinimized); },
       [&] { show_main_window(ui::UiWindow::as_weak(*window)); }},
      {"closed, then brought forward", [&] { w.close(); }, [&] { area::bring_forward(w); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    w.showMaximized();
    ASSERT_TRUE(w.windowStates() & Qt::WindowMaximized);
    c.away();
    c.back();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowStates(), Qt::WindowStates(Qt::WindowMaximized));
  }
  w.showNormal();
  w.close();
  show_main_window(ui::UiWindow::as_weak(*window));
  EXPECT_EQ(w.windowStates(), Qt::WindowStates(Qt::WindowNoState)) << "a normal window stays normal";
  w.close();
}

}  // namespace
}  // namespace zavc::gui
