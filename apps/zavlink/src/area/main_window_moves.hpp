// What other windows do with the run's main window: bring its call view to
// the front, and tell whether that view is in sight. A call from another
// window goes through the connect card's request (model::ConnectCard).
// UI thread only.
#pragma once

#include <QString>

class QQuickWindow;

namespace zavc::ui {
class MainWindow;
}

namespace zavc::area {

// Shows a window out of the minimised state, maximised or full screen again
// when it was left so (QWindow::show() would make it a normal window).
void show_as_left(QQuickWindow& w);
// Shows a window, not minimized, in front with the focus.
void bring_forward(QQuickWindow& w);
// The main window is shown, not minimized, in front and on its call page.
bool call_view_in_view(ui::MainWindow& w);
// Shows the main window on its call page, in front.
void show_call_view(ui::MainWindow& w);
// A target as the connect field shows it: an ID as "482 913 053", any other
// target trimmed.
QString shown_target(const QString& target);

}  // namespace zavc::area
