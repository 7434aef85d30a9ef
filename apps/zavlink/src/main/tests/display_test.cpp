#include <gtest/gtest.h>

#include <map>

#include "main/display.hpp"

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

}  // namespace
}  // namespace zavc::main
