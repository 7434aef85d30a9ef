// The windowed program as it starts, against a local service server, with
// one session window open over a queue of its own: the window actions that
// no controller handles yet (their stand-in logs them) are exactly those of
// standin_actions.txt. A new unhandled action fails here until it is listed;
// a handled one fails until it leaves the list.
#include <gtest/gtest.h>

#include <QStringList>

#include <filesystem>
#include <iostream>

#include "app/areas.hpp"
#include "app/tests/e2e_fixture.hpp"
#include "gui/run.hpp"
#include "ui/session_window/session_windows.hpp"
#include "ui/session_window/testing/fake_ports.hpp"
#include "zavc/viewer/peer_link.hpp"
#include "zavc/viewer/session_tasks.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/standin_logger.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

class StandinActions : public e2e::EndToEnd {
 protected:
  bool needs_display() const override { return false; }
};

TEST_F(StandinActions, TheRunsUnhandledActionsAreTheListedOnes) {
  setenv("HOME", dir_.path().c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  for (auto& [k, v] : server_->client_vars()) setenv(k.c_str(), v.c_str(), 1);

  // The app goes after the loop's scope, so its windows go at once.
  std::unique_ptr<GuiApp> app;
  QStringList left;
  std::string logged;
  log::install_for_tests(*log::Filter::parse("info"), false, &logged);
  {
    ui::LoopScope loop;
    main::LaunchOptions options;
    options.lan = false;
    // The switches of the environment, as a fresh process of the program reads them.
    options.hooks = zavc::core::TestHooks::from_env();
    area::Controllers areas = app::window_areas();
    std::shared_ptr<ui::session_window::SessionWindows> sessions;
    for (const auto& a : areas) {
      if (auto s = std::dynamic_pointer_cast<ui::session_window::SessionWindows>(a)) sessions = s;
    }
    ASSERT_TRUE(sessions);
    auto started = GuiApp::start(options, areas);
    ASSERT_TRUE(started) << started.error().full();
    app = std::move(*started);
    left = ui::standin_actions(app->window());
    left << ui::standin_actions(app->window().ui_state());

    // A session window as the connect card opens one, its session a queue
    // nobody reads, the clipboard granted (its switch is handled only then).
    auto fake = ui::session_window::testing::fake_session_ports(0);
    fake.connection->clipboard = [](clip::TextReceiver, std::shared_ptr<std::atomic<bool>>) { return true; };
    ui::session_window::SessionWindowRequest request;
    request.peer_name = "123-456-789";
    request.clipboard_right = true;
    auto key = sessions->open_with_ports(request, fake.ports, nullptr);
    ASSERT_TRUE(key) << key.error().full();
    left << ui::standin_actions(*sessions->facade(*key));
  }
  app.reset();
  log::uninstall_for_tests();
  // The offscreen platform has no tray.
  EXPECT_NE(logged.find("INFO значок в трее tray=false"), std::string::npos) << logged;

  const QStringList listed = QString::fromUtf8(ZAVC_STANDIN_ACTIONS).split(' ', Qt::SkipEmptyParts);
  std::cout << "unhandled window actions (" << left.size() << "):\n" << left.join('\n').toStdString() << "\n";
  for (const QString& action : left) {
    EXPECT_TRUE(listed.contains(action)) << action.toStdString() << " has no handler: give it one or list it";
  }
  for (const QString& action : listed) {
    EXPECT_TRUE(left.contains(action)) << action.toStdString() << " is handled now: take it off the list";
  }
}

}  // namespace
}  // namespace zavc::gui
