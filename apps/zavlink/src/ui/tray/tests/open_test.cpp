// The tray's "Открыть Zavlink": during a call it goes to the call first, and
// the window is raised again once the window manager has placed it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "ui/tray/tray_area.hpp"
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

}  // namespace
}  // namespace zavc::ui::tray
