// The session's path log: each move to another kind of path once, nothing
// while the path stays or before one is chosen.
#include <gtest/gtest.h>

#include <mutex>

#include "zavc/core/log_setup.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/viewer/session_tasks.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::viewer {
namespace {

using namespace std::chrono_literals;

TEST(PathLog, EachMoveToAnotherKindOfPathIsLoggedOnce) {
  std::string logged;
  log::install_for_tests(*log::Filter::parse("info"), false, &logged);
  core::Runtime rt(1);
  core::ManualClock clock;
  std::mutex mutex;
  p2p::PathStats path;  // not chosen yet
  int looks = 0;
  auto read = [&] {
    std::lock_guard lock(mutex);
    ++looks;
    return path;
  };
  auto looked = [&] {
    std::lock_guard lock(mutex);
    return looks;
  };
  core::TaskGroup tasks;
  tasks.spawn(rt.executor(), path_log(read, clock));
  // One look at each path, a second apart.
  auto tick = [&](bool selected, p2p::PathKind kind, std::chrono::milliseconds rtt) {
    ASSERT_TRUE(test::wait_until([&] { return clock.sleepers() > 0; }));
    const int before = looked();
    {
      std::lock_guard lock(mutex);
      path.selected = selected;
      path.kind = kind;
      path.rtt = rtt;
    }
    clock.advance(k_path_look);
    ASSERT_TRUE(test::wait_until([&] { return looked() > before; }));
  };
  using K = p2p::PathKind;
  tick(false, K::Direct, 0ms);
  tick(true, K::Relay, 40ms);
  tick(true, K::Relay, 41ms);
  tick(true, K::Direct, 1ms);
  tick(true, K::Direct, 2ms);
  tick(false, K::Relay, 0ms);  // a path not known for a moment is no move
  tick(true, K::Direct, 2ms);
  tick(true, K::Relay, 42ms);
  tasks.cancel();
  EXPECT_TRUE(tasks.wait_blocking(5s));
  rt.shutdown();
  log::uninstall_for_tests();

  std::vector<std::string> moves;
  for (std::size_t at = logged.find("сеанс: путь сменился"); at != std::string::npos;
       at = logged.find("сеанс: путь сменился", at + 1)) {
    auto from = logged.find("path=", at);
    moves.push_back(logged.substr(from, logged.find('\n', from) - from));
  }
  EXPECT_EQ(moves, (std::vector<std::string>{"path=напрямую, 1 мс", "path=relay, 42 мс"})) << logged;
}

}  // namespace
}  // namespace zavc::viewer
