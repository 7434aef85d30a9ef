#include "app/call_legs.hpp"

#include <algorithm>

#include "app/call_glue.hpp"
#include "model/call_registry.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::app {

namespace {

constexpr std::size_t k_lost_kept = 16;

}  // namespace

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

bool CallLegs::remove(std::uint64_t id, bool lost) {
  // Destroyed outside the lock: the leg's state may end things of its own.
  CallLeg gone;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::ranges::find(legs_, id, &CallLeg::id);
    if (it == legs_.end()) return false;
    gone = std::move(*it);
    legs_.erase(it);
    // Unlooked-at, only the newest few matter.
    if (lost) lost_.push_back(id);
    if (lost_.size() > k_lost_kept) lost_.erase(lost_.begin());
  }
  changed();
  return true;
}

void CallLegs::set_answered(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    const auto it = std::ranges::find(legs_, id, &CallLeg::id);
    if (it == legs_.end() || it->answered) return;
    it->answered = true;
  }
  changed();
}

std::vector<CallLegRow> CallLegs::rows() const {
  std::lock_guard lock(mutex_);
  std::vector<CallLegRow> out;
  out.reserve(legs_.size());
  for (const auto& leg : legs_) out.push_back({leg.name, leg.id, leg.answered});
  return out;
}

CallLegs::Look CallLegs::look() {
  std::lock_guard lock(mutex_);
  Look out;
  out.rows.reserve(legs_.size());
  for (const auto& leg : legs_) out.rows.push_back({leg.name, leg.id, leg.answered});
  out.lost.swap(lost_);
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

// One leg as the registry holds it: ended through the list.
class CallLegsArea::Entry final : public model::EndOnlyCall {
 public:
  Entry(CallLegs& legs, CallLegRow row) : legs_(legs), row_(std::move(row)) {}
  model::CallState state() const override {
    model::CallState s;
    s.id = row_.id;
    s.side = model::CallSide::Leg;
    s.phase = row_.answered ? model::CallPhase::Running : model::CallPhase::Asking;
    s.peer_name = row_.name;
    return s;
  }
  void hang_up() override { legs_.end_leg(row_.id); }
  const CallLegRow& row() const { return row_; }

 private:
  CallLegs& legs_;
  CallLegRow row_;
};

CallLegsArea::~CallLegsArea() {
  *alive_ = false;
  answer_->context.reset();
}

std::string CallLegsArea::Answer::call(const std::string& target, std::function<void(std::string)> notice) {
  if (!context || !legs) return "Добавить участника сейчас нельзя";
  return start_outgoing_call(*context, *legs, target, std::move(notice));
}

void CallLegsArea::offer(area::Requests& requests) { requests.participants = answer_; }

Result<void> CallLegsArea::start(const area::Context& context, area::NetworkHooks&) {
  registry_ = context.calls;
  *alive_ = true;
  // Legs come and go on the runtime's threads; the registry follows on the UI thread.
  legs_.set_changed([this, alive = std::weak_ptr<bool>(alive_)] {
    ui::post([this, alive] {
      if (auto a = alive.lock(); a && *a) follow();
    });
  });
  follow();
  // The call view's "add participant" places its calls here.
  if (registry_) {
    answer_->legs = &legs_;
    answer_->context = context;
  }
  return {};
}

void CallLegsArea::follow() {
  if (!registry_) return;
  const auto [rows, lost] = legs_.look();
  std::vector<std::shared_ptr<Entry>> kept;
  for (auto& e : entries_) {
    const std::uint64_t id = e->row().id;
    if (std::ranges::find(rows, id, &CallLegRow::id) != rows.end()) {
      kept.push_back(e);
      continue;
    }
    // Told before it goes: the call view says the link was lost, not that the peer left.
    if (std::ranges::find(lost, id) != lost.end()) registry_->note_end(model::CallSide::Leg, id, model::CallEnd::Lost);
    registry_->remove(model::CallSide::Leg, id);
  }
  for (const auto& r : rows) {
    const auto same = std::ranges::find_if(kept, [&](const auto& e) { return e->row().id == r.id; });
    if (same != kept.end() && (*same)->row() == r) continue;
    // A leg that changed (answered) takes its entry's place in one step:
    // for the registry's readers it never left.
    auto e = std::make_shared<Entry>(legs_, r);
    registry_->add(e);
    if (same != kept.end()) {
      *same = std::move(e);
    } else {
      kept.push_back(std::move(e));
    }
  }
  entries_ = std::move(kept);
}

void CallLegsArea::shutdown() {
  legs_.set_changed({});
  *alive_ = false;
  if (registry_) {
    for (const auto& e : entries_) registry_->remove(model::CallSide::Leg, e->row().id);
  }
  entries_.clear();
  answer_->context.reset();
  answer_->legs = nullptr;
  registry_.reset();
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
