// What the person at the host does with the mouse, shared by every session
// of the process: when the owner last moved it, where remote input last put
// the pointer, which remote buttons are down, and the watcher thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "host/thread_clock.hpp"
#include "zavc/core/error.hpp"

namespace zavc::host {

using MouseLocation = std::function<std::optional<std::pair<double, double>>()>;

class OwnerActivity {
 public:
  explicit OwnerActivity(ThreadClock& clock);
  // Stops and joins a watcher still running.
  ~OwnerActivity();
  OwnerActivity(const OwnerActivity&) = delete;
  OwnerActivity& operator=(const OwnerActivity&) = delete;
  ThreadClock& clock() { return clock_; }

  // Milliseconds since this record was made, plus 1 (never 0).
  std::uint64_t now_ms();
  // The owner moved the mouse less than 2 s ago.
  bool owner_active();

  // Remote input put the pointer here: the watcher does not take the
  // pointer arriving there for the owner's movement for 1 s.
  void note_injected(double x, double y);
  bool injected_near(double x, double y);

  // Marks the owner's movement now.
  void owner_moved() { owner_moved_at_ms.store(now_ms()); }

  std::atomic<std::uint64_t> owner_moved_at_ms{0};    // 0: not since start
  std::atomic<std::uint64_t> remote_buttons_held{0};  // bit 0 left, 1 right, 2 middle
  std::atomic<std::uint64_t> remote_press_at_ms{0};
  std::atomic<std::uint64_t> remote_release_at_ms{0};  // a remote button let go
  std::atomic<std::uint64_t> remote_key_at_ms{0};      // a key pressed or text typed by remote input
  // Remote keys held down: X repeats a held key after 660 ms, into whatever
  // window has the focus by then.
  std::atomic<std::uint64_t> remote_keys_held{0};

  // A remote button or key is held, or remote input pressed a button or a
  // key less than 600 ms ago: a click or key now may be the remote side's,
  // so question windows and trust switches ignore it.
  bool remote_input_recent();
  // A remote press began before `since_ms` (a question window's showing)
  // and is still held or was let go less than 600 ms ago: the click it ends
  // in began before that window could be guarded.
  bool remote_press_began_before(std::uint64_t since_ms);
  // Counts a user of the watcher; the first starts the thread "zavc-owner",
  // which this record owns. A failed start leaves no use counted.
  Result<void> add_watch_user(MouseLocation location);
  // The last user's leave stops the watcher and waits for it.
  void remove_watch_user();
  // Watcher threads started and not yet ended.
  std::atomic<std::uint32_t> watchers_running{0};

  // Set once by the built-in self-test: input threads then inject nothing.
  std::atomic<bool> selftest_running{false};

 private:
  struct Injected {
    double x, y;
    core::SteadyTime at;
  };
  ThreadClock& clock_;
  core::SteadyTime start_;
  std::mutex injected_mutex_;
  std::deque<Injected> injected_;
  std::mutex watch_mutex_;  // the two below
  std::uint32_t watch_users_ = 0;
  std::jthread watcher_;
};

// One look of the watcher: compares the pointer with the previous look and
// marks the owner's movement unless remote input put it there. Returns the
// location for the next look (nothing when it could not be read).
std::optional<std::pair<double, double>> watch_owner_once(OwnerActivity& activity,
                                                          const std::optional<std::pair<double, double>>& previous,
                                                          const MouseLocation& location);

// The watcher's body: looks every 50 ms until stop is requested.
void owner_mouse_thread(OwnerActivity& activity, const MouseLocation& location, const std::stop_token& stop);

// One session's use of the watcher, for as long as the object lives; the
// first user starts the thread "zavc-owner", the last one's end stops and
// joins it. started() tells whether the use began (a failed one is not
// counted, so the next user tries again).
class OwnerWatch {
 public:
  explicit OwnerWatch(OwnerActivity& activity, MouseLocation location = {});
  ~OwnerWatch();
  OwnerWatch(const OwnerWatch&) = delete;
  OwnerWatch& operator=(const OwnerWatch&) = delete;
  const Result<void>& started() const { return started_; }

 private:
  OwnerActivity& activity_;
  Result<void> started_;
};

}  // namespace zavc::host
