#include "host/owner_activity.hpp"

#include <cmath>

#include "zavc/core/log.hpp"
#include "zavc/core/panic.hpp"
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

OwnerActivity& OwnerActivity::process() {
  static OwnerActivity* activity = new OwnerActivity(system_thread_clock());  // used by detached threads to the end
  return *activity;
}

std::uint64_t OwnerActivity::now_ms() {
  auto since = clock_.now() - start_;
  if (since < core::Duration::zero()) since = core::Duration::zero();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()) + 1;
}

bool OwnerActivity::owner_active() {
  std::uint64_t moved = owner_moved_at_ms.load();
  if (moved == 0) return false;
  std::uint64_t now = now_ms();
  return (now > moved ? now - moved : 0) < k_owner_pause_ms;
}

bool OwnerActivity::remote_input_recent() {
  if (remote_buttons_held.load() != 0) return true;
  std::uint64_t now = now_ms();
  auto recent = [&](std::uint64_t at) { return at != 0 && (now > at ? now - at : 0) < k_remote_input_memory_ms; };
  return recent(remote_press_at_ms.load()) || recent(remote_key_at_ms.load());
}

void OwnerActivity::note_injected(double x, double y) {
  auto now = clock_.now();
  std::lock_guard lock(injected_mutex_);
  injected_.push_back({x, y, now});
  while (!injected_.empty() &&
         (injected_.size() > k_max_injected || now - injected_.front().at > k_injected_memory)) {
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
  if (now && previous && *now != *previous && !activity.injected_near(now->first, now->second)) {
    activity.owner_moved();
  }
  return now;
}

void owner_mouse_thread(OwnerActivity& activity, const MouseLocation& location) {
  auto previous = location();
  while (activity.owner_watch_users.load() > 0) {
    activity.clock().sleep_for(k_watch_interval);
    previous = watch_owner_once(activity, previous, location);
  }
}

OwnerWatch::OwnerWatch(OwnerActivity& activity, MouseLocation location) : activity_(activity) {
  if (activity_.owner_watch_users.fetch_add(1) != 0) return;
  if (!location) location = [] { return macos::mouse_location(); };
  activity_.watchers_running.fetch_add(1);
  try {
    core::named_thread("zavc-owner", [&a = activity_, location] {
      owner_mouse_thread(a, location);
      a.watchers_running.fetch_sub(1);
    }).detach();
  } catch (const std::system_error& e) {
    activity_.watchers_running.fetch_sub(1);
    started_ = fail(errno_error("поток не запустился", e.code().value()));
    ZLOG_WARN("zavlink_poc::host::session", "слежение за мышью хозяина не запустилось",
              log::kv("error", started_.error().full()));
  }
}

OwnerWatch::~OwnerWatch() { activity_.owner_watch_users.fetch_sub(1); }

}  // namespace zavc::host
