#include <gtest/gtest.h>

#include <map>

#include "main/display.hpp"
#include "main/startup.hpp"

namespace zavc::main {
namespace {

TEST(DisplayProblem, AskedOfTheEnvironmentAndTheXServer) {
  struct Case {
    std::map<std::string, std::string> env;
    bool x_answers;
    bool problem;
  } cases[] = {
      {{}, true, true},                                      // no DISPLAY at all
      {{{"DISPLAY", ""}}, true, true},                       // set but empty
      {{{"DISPLAY", ":7"}}, false, true},                    // nobody answers there
      {{{"DISPLAY", ":7"}}, true, false},                    // an X session
      {{{"QT_QPA_PLATFORM", "xcb"}}, true, true},            // X11 asked for, no display
      {{{"QT_QPA_PLATFORM", "offscreen"}}, false, false},    // Qt's own platforms
      {{{"QT_QPA_PLATFORM", "minimal:x=1"}}, false, false},  //
      {{{"QT_QPA_PLATFORM", "wayland;xcb"}}, false, false},  // a Wayland session
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, false, false},    //
      {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false, true},
  };
  for (const auto& c : cases) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto answers = [&](const std::string&) { return c.x_answers; };
    auto problem = display_problem(env, answers);
    EXPECT_EQ(problem.has_value(), c.problem) << testing::PrintToString(c.env);
    if (problem) {
      EXPECT_EQ(*problem, "нет графического дисплея — запустите с --console или в сеансе X11");
    }
  }
}

// A copy that holds the data folder and does not answer: the way to quit it
// is what this desktop has, the tray's menu or else its window.
TEST(AlreadyRunning, TheWayToQuitIsWhatTheDesktopHas) {
  platform::DataLock lock;
  lock.holder = 4242;
  const std::string with_tray = already_running_text(lock, "/d", false, true);
  const std::string without = already_running_text(lock, "/d", false, false);
  for (const std::string* text : {&with_tray, &without}) {
    EXPECT_NE(text->find("«/d» (процесс 4242), но не отвечает"), std::string::npos) << *text;
    EXPECT_NE(text->find("или завершите процесс, затем запустите Zavlink снова."), std::string::npos) << *text;
  }
  EXPECT_NE(with_tray.find("в меню значка у часов"), std::string::npos) << with_tray;
  EXPECT_EQ(without.find("значка"), std::string::npos) << without;
  EXPECT_NE(without.find("Закройте его окно"), std::string::npos) << without;
}

}  // namespace
}  // namespace zavc::main
