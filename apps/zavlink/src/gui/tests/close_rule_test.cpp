// Closing the main window: into the tray with a notice, minimised for a call, or quit.
#include <gtest/gtest.h>

#include "gui/run.hpp"
#include "model/call.hpp"

namespace zavc::gui {
namespace {

// Without a tray to come back from, closing quits; a call goes on, its
// window minimised to the taskbar, and the notification says where it is.
TEST(CloseRule, WithoutATrayClosingQuitsButACallKeepsItsWindowMinimised) {
  for (bool hide : {false, true}) {
    for (bool call : {false, true}) {
      bool noticed = false;
      const CloseAnswer a = close_answer(/*tray_available=*/false, hide, call, noticed);
      EXPECT_EQ(a.quit, !call) << hide << call;
      EXPECT_EQ(a.minimize, call) << hide << call;
      EXPECT_EQ(a.notice_title, call ? "Звонок продолжается" : "") << hide << call;
      // The way back where there is no taskbar either: the call overlay.
      if (call) EXPECT_NE(a.notice_text.find("окошку звонка"), std::string::npos) << a.notice_text;
      if (call) EXPECT_NE(a.notice_text.find("на панели задач"), std::string::npos) << a.notice_text;
      EXPECT_FALSE(noticed);
    }
  }
}

TEST(CloseRule, WithATrayACallKeepsRunningAndTheBackgroundNoticeComesOnce) {
  bool noticed = false;
  for (int i = 0; i < 2; ++i) {
    const CloseAnswer a = close_answer(true, false, /*in_call=*/true, noticed);
    EXPECT_FALSE(a.quit);
    EXPECT_FALSE(a.minimize) << "into the tray";
    EXPECT_EQ(a.notice_title, "Звонок продолжается") << "every time";
  }
  EXPECT_FALSE(noticed);
  const CloseAnswer first = close_answer(true, /*hide_on_close=*/true, false, noticed);
  EXPECT_FALSE(first.quit);
  EXPECT_EQ(first.notice_title, "Zavlink работает в фоне");
  const CloseAnswer second = close_answer(true, true, false, noticed);
  EXPECT_FALSE(second.quit);
  EXPECT_TRUE(second.notice_title.empty()) << "once per run";
  EXPECT_TRUE(close_answer(true, /*hide_on_close=*/false, false, noticed).quit);
}

// The window closes on every call this program is in, not only the one
// the main window shows: a session window's call is no reason to quit.
TEST(CloseRule, ASessionWindowsCallKeepsTheProgramAsTheMainWindowsDoes) {
  model::CallState session_call;
  session_call.side = model::CallSide::Viewer;
  session_call.phase = model::CallPhase::Running;
  session_call.in_call_view = false;
  const std::vector<model::CallState> calls = {session_call};
  ASSERT_FALSE(model::call_on(calls)) << "not the main window's call";
  for (bool tray : {false, true}) {
    bool noticed = false;
    const CloseAnswer a = close_answer(tray, /*hide_on_close=*/false, model::in_any_call(calls), noticed);
    EXPECT_FALSE(a.quit) << tray;
    EXPECT_EQ(a.notice_title, "Звонок продолжается") << tray;
  }
}

}  // namespace
}  // namespace zavc::gui
