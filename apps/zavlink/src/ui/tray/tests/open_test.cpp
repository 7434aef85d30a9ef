// The tray area on the UI thread: "Открыть Zavlink" goes to the call first
// during one and raises the window again once the window manager has placed
// it; a host-session snapshot rebuilds the menu at once, with no poll.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QTest>

#include "host/session.hpp"
#include "model/call_registry.hpp"
#include "model/host_windows.hpp"
#include "model/session_registry.hpp"
#include "ui/tray/tray_area.hpp"
#include "zavc/platform/tray.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::tray {
namespace {

TEST(TrayOpen, GoesToTheCallDuringOneAndRaisesAgainAfter150Ms) {
  ui::test::ensure_gui();
  for (const bool in_call : {false, true}) {
    SCOPED_TRACE(in_call ? "in a call" : "no call");
    std::vector<std::string> done;
    QElapsedTimer clock;
    qint64 second_raise_ms = -1;
    OpenSteps steps;
    steps.in_call = [&] { return in_call; };
    steps.call_page = [&] { done.push_back("call"); };
    steps.show = [&] { done.push_back("show"); };
    steps.raise = [&] {
      done.push_back("raise");
      if (done.size() > 3 || (!in_call && done.size() > 2)) second_raise_ms = clock.elapsed();
    };
    clock.start();
    open_main_window(steps);
    const std::vector<std::string> first =
        in_call ? std::vector<std::string>{"call", "show", "raise"} : std::vector<std::string>{"show", "raise"};
    EXPECT_EQ(done, first);
    QTRY_VERIFY_WITH_TIMEOUT(second_raise_ms >= 0, 5000);
    EXPECT_GE(second_raise_ms, 150);
    EXPECT_EQ(done.back(), "raise");
    EXPECT_EQ(done.size(), first.size() + 1);
  }
}

bool lists(const std::string& label) {
  const auto entries = mac_tray::menu_entries();
  return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.label == label; });
}

TEST(TrayArea, AHostSessionSnapshotRebuildsTheMenuAtOnce) {
  ui::test::ensure_gui();
  area::Context context;
  context.main_window = *ui::MainWindow::create();
  context.host_updates = area::HostUpdates::create([](std::function<void()> fn) {
    fn();
    return true;
  });
  context.calls = std::make_shared<model::CallRegistry>();
  context.session_list = std::make_shared<model::SessionRegistry>();
  context.host_windows = std::make_shared<model::HostWindows>();
  TrayArea tray;
  area::NetworkHooks hooks;
  ASSERT_TRUE(tray.start(context, hooks));
  EXPECT_FALSE(lists("← Аня · 482 913 053"));

  host::HostSessionInfo info;
  info.label = "Аня · 482 913 053 · по IP";
  info.session_id = 7;
  info.share_status = wire::ShareStatus::Showing;
  // No event loop turn, no poll: the snapshot itself rebuilds.
  context.host_updates->deliver_sessions({info});
  EXPECT_TRUE(lists("← Аня · 482 913 053"));
  EXPECT_TRUE(lists("    Отключить от этого компьютера"));
  context.host_updates->deliver_sessions({});
  EXPECT_FALSE(lists("← Аня · 482 913 053"));
  tray.shutdown();
}

}  // namespace
}  // namespace zavc::ui::tray
