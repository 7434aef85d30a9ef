// In-process end-to-end helpers for the main window: wait while the event
// loop runs, find a shown item by its object name, click it with the mouse.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/areas.hpp"
#include "gui/run.hpp"
#include "zavc/ui/main_window.hpp"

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

// How many different shapes the live dot's bars take within `limit`
// (it stops counting at four: enough to say they move).
inline std::size_t bar_shapes_seen(QQuickItem* root, std::chrono::milliseconds limit) {
  std::set<std::vector<double>> shapes;
  pump_until(
      [&] {
        if (auto bars = live_bars(root); !bars.empty()) shapes.insert(bars);
        return shapes.size() >= 4;
      },
      limit);
  return shapes.size();
}

// A left click at the item's centre, as the window's mouse would give it.
inline void click_item(QQuickWindow& window, QQuickItem* item) {
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
}

// The facade a shown window of this process holds under `property`.
inline QObject* shown_facade(const char* property) {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* qw = qobject_cast<QQuickWindow*>(w);
    if (!qw || !qw->isVisible()) continue;
    if (auto* f = qw->property(property).value<QObject*>()) return f;
  }
  return nullptr;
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

// Starts the whole windowed program in this process, without the local
// network, its main window shown (at `size` when given), and waits until the
// service knows it; an error text, or empty.
// The switches come from the environment, as a fresh process of the program
// reads them: without the server's ZAVC_NO_RELAY the node would wait for the
// default relay, and its first try to reach the server would fail.
inline std::string start_program(std::unique_ptr<GuiApp>& app, QSize size = {},
                                 core::TestHooks hooks = core::TestHooks::from_env()) {
  main::LaunchOptions options;
  options.lan = false;
  options.hooks = std::move(hooks);
  auto started = GuiApp::start(options, app::window_areas());
  if (!started) return started.error().full();
  app = std::move(*started);
  ui::MainWindow& w = app->window();
  if (size.isValid()) w.window().resize(size);
  w.window().show();
  if (!pump_until([&] { return w.server_state() == ui::ServerState::Ready && !w.device_id_text().isEmpty(); },
                  std::chrono::seconds(60)))
    return "the program did not reach the service: " + w.server_offline_reason().toStdString();
  return {};
}

}  // namespace zavc::gui::window_test
