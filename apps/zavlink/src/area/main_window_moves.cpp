/*
 * Puts Qt windows in front and tells whether the call page is in sight; show_call_view picks the
 * page before bring_forward, which builds on show_as_left.
 */
#include "area/main_window_moves.hpp"

#include <QGuiApplication>
#include <QQuickWindow>

#include "zavc/account/forms.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::area {

QString shown_target(const QString& target) {
  return QString::fromStdString(account::forms::normalize_target(target.toStdString()));
}

bool call_view_in_view(ui::MainWindow& w) {
  const QQuickWindow& qw = w.window();
  return qw.isVisible() && !(qw.windowStates() & Qt::WindowMinimized) && w.current_page() == ui::Page::Home &&
         QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void show_as_left(QQuickWindow& w) {
  // Window states are flags, so a window minimized while maximized carries both; clearing just the
  // minimized one keeps the maximized one.
  w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
  // show() is showNormal() here; making it visible keeps its state.
  w.setVisible(true);
}

void bring_forward(QQuickWindow& w) {
  show_as_left(w);
  w.raise();
  w.requestActivate();
}

void show_call_view(ui::MainWindow& w) {
  w.set_current_page(ui::Page::Home);
  bring_forward(w.window());
}

}  // namespace zavc::area
