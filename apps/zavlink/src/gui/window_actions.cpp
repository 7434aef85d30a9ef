/*
 * Brings the main window to the front and forces a repaint by flipping a flag and flipping it
 * back. The delayed steps hold only weak references, so a pending timer never keeps the window
 * alive.
 */
#include "gui/window_actions.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include "area/main_window_moves.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::gui {

void focus_window(ui::MainWindow& window) {
  QQuickWindow& w = window.window();
  if (!w.isVisible() || (w.windowStates() & Qt::WindowMinimized)) return;
  w.requestActivate();
  w.raise();
}

void toggle_window_flag(ui::MainWindow& window, int pulse_ms) {
  window.set_redraw_toggle(!window.redraw_toggle());
  QPointer<ui::MainWindow> guard(&window);
  // Each flip inverts the current value, so overlapping pulses cancel out: two calls make four
  // flips.
  QTimer::singleShot(pulse_ms, &window, [guard] {
    if (guard) guard->set_redraw_toggle(!guard->redraw_toggle());
  });
}

void show_main_window(const ui::WeakWindow<ui::MainWindow>& weak) {
  auto window = weak.upgrade();
  if (!window) return;
  area::show_as_left(window->window());
  focus_window(*window);
  toggle_window_flag(*window);
  // The second try rechecks visibility, so a window minimised meanwhile stays down.
  QTimer::singleShot(k_raise_again_ms, window.get(), [weak] {
    if (auto again = weak.upgrade()) focus_window(*again);
  });
}

void quit_event_loop() {
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

}  // namespace zavc::gui
