#include "app/call_legs.hpp"

#include <algorithm>

namespace zavc::app {

std::uint64_t CallLegs::add(std::string name, std::function<void()> end) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    legs_.push_back({std::move(name), id, std::move(end)});
  }
  changed();
  return id;
}

bool CallLegs::remove(std::uint64_t id) {
  // Destroyed outside the lock: the leg's state may end things of its own.
  CallLeg gone;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::ranges::find(legs_, id, &CallLeg::id);
    if (it == legs_.end()) return false;
    gone = std::move(*it);
    legs_.erase(it);
  }
  changed();
  return true;
}

std::vector<CallLegRow> CallLegs::rows() const {
  std::lock_guard lock(mutex_);
  std::vector<CallLegRow> out;
  out.reserve(legs_.size());
  for (const auto& leg : legs_) out.push_back({leg.name, leg.id});
  return out;
}

std::size_t CallLegs::size() const {
  std::lock_guard lock(mutex_);
  return legs_.size();
}

bool CallLegs::end_leg(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto it = std::ranges::find(legs_, id, &CallLeg::id);
  if (it == legs_.end()) return false;
  if (it->end) it->end();
  return true;
}

std::size_t CallLegs::end_all() {
  std::lock_guard lock(mutex_);
  for (const auto& leg : legs_) {
    if (leg.end) leg.end();
  }
  return legs_.size();
}

std::vector<CallLeg> CallLegs::take_all() {
  std::vector<CallLeg> out;
  {
    std::lock_guard lock(mutex_);
    out.swap(legs_);
  }
  if (!out.empty()) changed();
  return out;
}

void CallLegs::set_changed(std::function<void()> changed) {
  std::lock_guard lock(mutex_);
  changed_ = std::move(changed);
}

void CallLegs::changed() const {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = changed_;
  }
  if (hook) hook();
}

Result<void> CallLegsArea::start(const area::Context&, area::NetworkHooks&) {
  legs_.set_changed(changed_);
  return {};
}

void CallLegsArea::shutdown() {
  legs_.set_changed({});
  // Taken out first: the tasks that would remove them may be cancelled
  // before they run again.
  for (auto& leg : legs_.take_all()) {
    if (leg.end) leg.end();
  }
}

CallLegs& call_legs() {
  static CallLegs legs;
  return legs;
}

}  // namespace zavc::app
