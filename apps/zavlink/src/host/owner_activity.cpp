/*
 * Tells the owner's own mouse movement from movement that remote input caused, and answers how
 * recently either side was active. While the watcher has users, one thread polls the pointer, and
 * a changed position that matches no recently injected point is stamped as the owner's. The
 * injected points sit under one mutex, the user count and thread handle under another, and the
 * timestamps are atomics read without a lock. The queries take a timestamp of 0 to mean that
 * nothing has happened yet.
 */
#include "host/owner_activity.hpp"

#include <cmath>

#include "zavc/core/log.hpp"
#include "zavc/core/panic.hpp"
#include "zavc/core/threads.hpp"
#include "zavc/platform/input.hpp"

namespace zavc::host {
namespace {

using namespace std::chrono_literals;

constexpr auto k_injected_memory = 1s;
constexpr std::size_t k_max_injected = 64;
constexpr std::uint64_t k_owner_pause_ms = 2000;
constexpr double k_injected_slack = 2.0;
constexpr auto k_watch_interval = 50ms;
constexpr std::uint64_t k_remote_input_memory_ms = 600;

}  // namespace

OwnerActivity::OwnerActivity(ThreadClock& clock) : clock_(clock), start_(clock.now()) {}

// The watcher, the last member, goes first: stopped and joined while the
// rest it reads is still there.
OwnerActivity::~OwnerActivity() = default;

Result<void> OwnerActivity::add_watch_user(MouseLocation location) {
  std::lock_guard lock(watch_mutex_);
  // Only the step from 0 to 1 starts a thread; a later user shares it, and the location function
  // it passed goes unused.
  if (watch_users_++ != 0) return {};
  if (!location) location = [] { return macos::mouse_location(); };
  // Counted before the thread exists, because the thread lowers the count as it ends and could
  // otherwise take it below zero.
  watchers_running.fetch_add(1);
  try {
    watcher_ = core::named_jthread("zavc-owner", [this, location](std::stop_token stop) {
      owner_mouse_thread(*this, location, stop);
      watchers_running.fetch_sub(1);
    });
  } catch (const std::system_error& e) {
    watchers_running.fetch_sub(1);
    --watch_users_;
    return fail(errno_error("поток не запустился", e.code().value()));
  }
  return {};
}

void OwnerActivity::remove_watch_user() {
  std::jthread watcher;
  {
    std::lock_guard lock(watch_mutex_);
    if (watch_users_ == 0 || --watch_users_ != 0) return;
    watcher = std::move(watcher_);
  }
  // Stopped and joined here, outside the lock: the watcher wakes at once
  // from its sleep, and a new first user may start another meanwhile.
}

std::uint64_t OwnerActivity::now_ms() {
  auto since = clock_.now() - start_;
  // A clock reading before start_ counts as zero, since a negative span would become a huge
  // unsigned number.
  if (since < core::Duration::zero()) since = core::Duration::zero();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()) + 1;
}

bool OwnerActivity::owner_active() {
  std::uint64_t moved = owner_moved_at_ms.load();
  if (moved == 0) return false;
  std::uint64_t now = now_ms();
  // The comparison keeps the unsigned subtraction from wrapping when the mark is later than this
  // reading. With a mark at 5001, a reading of 7000 gives 1999 and still counts as active, while
  // 7001 gives 2000 and does not.
  return (now > moved ? now - moved : 0) < k_owner_pause_ms;
}

bool OwnerActivity::remote_input_recent() {
  if (remote_buttons_held.load() != 0 || remote_keys_held.load() != 0) return true;
  std::uint64_t now = now_ms();
  auto recent = [&](std::uint64_t at) { return at != 0 && (now > at ? now - at : 0) < k_remote_input_memory_ms; };
  return recent(remote_press_at_ms.load()) || recent(remote_key_at_ms.load());
}

bool OwnerActivity::remote_press_began_before(std::uint64_t since_ms) {
  const std::uint64_t pressed = remote_press_at_ms.load();
  if (pressed == 0 || pressed >= since_ms) return false;
  if (remote_buttons_held.load() != 0) return true;
  const std::uint64_t released = remote_release_at_ms.load(), now = now_ms();
  return released != 0 && (now > released ? now - released : 0) < k_remote_input_memory_ms;
}

void OwnerActivity::note_injected(double x, double y) {
  auto now = clock_.now();
  std::lock_guard lock(injected_mutex_);
  injected_.push_back({x, y, now});
  // The oldest points are at the front, so trimming there is enough; a 65th point pushes out the
  // oldest even if it is younger than a second.
  while (!injected_.empty() && (injected_.size() > k_max_injected || now - injected_.front().at > k_injected_memory)) {
    injected_.pop_front();
  }
}

bool OwnerActivity::injected_near(double x, double y) {
  auto now = clock_.now();
  std::lock_guard lock(injected_mutex_);
  for (const auto& p : injected_) {
    if (now - p.at < k_injected_memory && std::abs(p.x - x) <= k_injected_slack &&
        std::abs(p.y - y) <= k_injected_slack) {
      return true;
    }
  }
  return false;
}

std::optional<std::pair<double, double>> watch_owner_once(OwnerActivity& activity,
                                                          const std::optional<std::pair<double, double>>& previous,
                                                          const MouseLocation& location) {
  auto now = location();
  // A failed read on either side of the comparison marks nothing, so the first look after a
  // failure only sets a new base.
  if (now && previous && *now != *previous && !activity.injected_near(now->first, now->second)) {
    activity.owner_moved();
  }
  return now;
}

void owner_mouse_thread(OwnerActivity& activity, const MouseLocation& location, const std::stop_token& stop) {
  auto previous = location();
  while (activity.clock().sleep_for(k_watch_interval, stop)) {
    previous = watch_owner_once(activity, previous, location);
  }
}

OwnerWatch::OwnerWatch(OwnerActivity& activity, MouseLocation location) : activity_(activity) {
  started_ = activity_.add_watch_user(std::move(location));
  if (!started_) {
    ZLOG_WARN("zavlink_poc::host::session", "слежение за мышью хозяина не запустилось",
              log::kv("error", started_.error().full()));
  }
}

OwnerWatch::~OwnerWatch() {
  // Leaving after a failed start would take away a use that belongs to another session.
  if (started_) activity_.remove_watch_user();
}

}  // namespace zavc::host
