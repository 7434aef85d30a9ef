// Small UI-thread actions on the main window that the tray, the session
// windows and other controllers share: bring it back, raise it, repaint it,
// quit the event loop.
#pragma once

#include "zavc/ui/window.hpp"

namespace zavc::ui {
class MainWindow;
}

namespace zavc::gui {

inline constexpr int k_raise_again_ms = 150;
inline constexpr int k_repaint_pulse_ms = 250;

// Out of the minimised state (maximised again if it was), shown, activated
// and raised; raised once more 150 ms later (a window manager may take the
// first activation back).
// Nothing happens off the window's thread or once the window is gone.
void show_main_window(const ui::WeakWindow<ui::MainWindow>& window);

// Activates and raises the window when it is shown and not minimised.
void focus_window(ui::MainWindow& window);

// Flips the repaint flag now and back after the pulse.
void toggle_window_flag(ui::MainWindow& window, int pulse_ms = k_repaint_pulse_ms);

// Ends the event loop (the run then shuts down in its order).
void quit_event_loop();

}  // namespace zavc::gui
