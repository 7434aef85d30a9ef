// In-process end-to-end helpers for the main window: wait while the event
// loop runs, find a shown item by its object name, click it with the mouse.
#pragma once

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>
#include <memory>

namespace zavc::gui::window_test {

// Runs the event loop until done() holds or the limit passes.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// The first shown item named `name` under `root` for which `accept` holds,
// waited for up to `limit`; the visual tree is walked (repeated delegates
// are not QObject children). Null when none showed.
inline QQuickItem* shown_item(
    QQuickItem* root, const QString& name, std::chrono::milliseconds limit,
    const std::function<bool(QQuickItem*)>& accept = [](QQuickItem*) { return true; }) {
  QQuickItem* found = nullptr;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
    if (found || !at->isVisible()) return;
    if (at->objectName() == name && at->width() > 0 && accept(at)) {
      found = at;
      return;
    }
    for (QQuickItem* c : at->childItems()) walk(c);
  };
  pump_until(
      [&] {
        found = nullptr;
        walk(root);
        return found != nullptr;
      },
      limit);
  return found;
}

// The heights of the four bars of the status panel's live dot, empty while
// it is not shown.
inline std::vector<double> live_bars(QQuickItem* root) {
  std::vector<double> out;
  QQuickItem* dot = shown_item(root, "live_dot", std::chrono::milliseconds(0));
  if (!dot) return out;
  for (int i = 0; i < 4; ++i) {
    QQuickItem* bar = shown_item(dot, "bar" + QString::number(i), std::chrono::milliseconds(0));
    if (!bar) return {};
    out.push_back(bar->height());
  }
  return out;
}

// A left click at the item's centre, as the window's mouse would give it.
inline void click_item(QQuickWindow& window, QQuickItem* item) {
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
}

// Points the in-process program at its own home, computer name and the
// test server, as a fresh process of it would be started.
template <class Server>
void use_program_home(const std::filesystem::path& home, const char* computer, const Server& server) {
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  setenv("COMPUTERNAME", computer, 1);
  for (auto& [k, v] : server.client_vars()) setenv(k.c_str(), v.c_str(), 1);
}

// Shuts the program down and drops it while the event loop still runs, so
// the deferred deletes of its windows run too (else the QML engine leaks).
template <class App>
void drop_program(std::unique_ptr<App>& app) {
  if (!app) return;
  app->shutdown();
  app.reset();
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace zavc::gui::window_test
