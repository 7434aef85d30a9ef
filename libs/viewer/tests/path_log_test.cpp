// The session's path log: each move to another kind of path once, nothing
// while the path stays or before one is chosen; a move made before the
// first look counts against the path the session opened on.
#include <gtest/gtest.h>

#include <mutex>

#include "zavc/core/log_setup.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/viewer/session_tasks.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::viewer {
namespace {

using namespace std::chrono_literals;
using K = p2p::PathKind;

struct Look {
  bool selected;
  K kind;
  std::chrono::milliseconds rtt;
};

// The "path=" of each move the log told, looking once at each path.
std::vector<std::string> moves_logged(std::optional<K> opened, const std::vector<Look>& looks) {
  std::string logged;
  log::install_for_tests(*log::Filter::parse("info"), false, &logged);
  core::Runtime rt(1);
  core::ManualClock clock;
  std::mutex mutex;
  p2p::PathStats path;  // not chosen yet
  int read_count = 0;
  auto read = [&] {
    std::lock_guard lock(mutex);
    ++read_count;
    return path;
  };
  auto reads = [&] {
    std::lock_guard lock(mutex);
    return read_count;
  };
  core::TaskGroup tasks;
  tasks.spawn(rt.executor(), path_log(read, clock, opened));
  for (const Look& l : looks) {
    EXPECT_TRUE(test::wait_until([&] { return clock.sleepers() > 0; }));
    const int before = reads();
    {
      std::lock_guard lock(mutex);
      path.selected = l.selected;
      path.kind = l.kind;
      path.rtt = l.rtt;
    }
    clock.advance(k_path_look);
    EXPECT_TRUE(test::wait_until([&] { return reads() > before; }));
  }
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
  return moves;
}

TEST(PathLog, EachMoveToAnotherKindOfPathIsLoggedOnce) {
  // Not chosen, the relay, the relay again, direct twice, a moment without
  // a path (no move), direct, the relay.
  const std::vector<Look> looks{{false, K::Direct, 0ms}, {true, K::Relay, 40ms}, {true, K::Relay, 41ms},
                                {true, K::Direct, 1ms},  {true, K::Direct, 2ms}, {false, K::Relay, 0ms},
                                {true, K::Direct, 2ms},  {true, K::Relay, 42ms}};
  struct Case {
    const char* name;
    std::optional<K> opened;
    std::vector<std::string> want;
  } cases[] = {
      {"path not known at the start", std::nullopt, {"path=напрямую, 1 мс", "path=relay, 42 мс"}},
      // Opened directly: the relay at the second look is a move too.
      {"opened directly", K::Direct, {"path=relay, 40 мс", "path=напрямую, 1 мс", "path=relay, 42 мс"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(moves_logged(c.opened, looks), c.want);
  }
}

}  // namespace
}  // namespace zavc::viewer
