/*
 * Keeps weak entries keyed by side and id, so a call lives only as long as its owner holds it.
 * Lookups lock an entry when asked and skip or return null for a dead one. Changes to the list and
 * hang-ups are announced through changed().
 */
#include "model/call_registry.hpp"

#include <algorithm>

#include "zavc/core/log.hpp"

namespace zavc::model {

namespace {

constexpr std::string_view k_log = "zavlink_poc::calls";

}  // namespace

void CallRegistry::add(const std::shared_ptr<Call>& call) {
  if (!call) return;
  const CallState s = call->state();
  // Dead entries are swept here as well; a replaced call moves to the end of the order.
  std::erase_if(entries_, [&](const Entry& e) { return (e.side == s.side && e.id == s.id) || e.call.expired(); });
  entries_.push_back({s.side, s.id, call});
  Q_EMIT changed();
}

void CallRegistry::remove(CallSide side, std::uint64_t id) {
  const auto gone = std::erase_if(entries_, [&](const Entry& e) { return e.side == side && e.id == id; });
  // Pictures are keyed by id alone, so removing a host call with the same number must leave the
  // viewer's picture.
  if (side == CallSide::Viewer) pictures_.erase(id);
  if (gone > 0) Q_EMIT changed();
}

std::shared_ptr<Call> CallRegistry::find(CallSide side, std::uint64_t id) const {
  for (const auto& e : entries_) {
    if (e.side == side && e.id == id) return e.call.lock();
  }
  return nullptr;
}

std::vector<std::shared_ptr<Call>> CallRegistry::calls() const {
  std::vector<std::shared_ptr<Call>> out;
  for (const auto& e : entries_) {
    if (auto c = e.call.lock()) out.push_back(std::move(c));
  }
  return out;
}

std::vector<CallState> CallRegistry::states() const {
  std::vector<CallState> out;
  for (const auto& c : calls()) out.push_back(c->state());
  return out;
}

std::optional<CallState> CallRegistry::state(CallSide side, std::uint64_t id) const {
  auto c = find(side, id);
  if (!c) return std::nullopt;
  return c->state();
}

bool CallRegistry::hang_up(CallSide side, std::uint64_t id) {
  // This shared pointer keeps the call alive even if a listener or the call itself removes its
  // entry.
  auto c = find(side, id);
  if (!c) return false;
  ZLOG_INFO(k_log, "звонок завершён здесь",
            log::kv("side", side == CallSide::Viewer ? "viewer"
                            : side == CallSide::Host ? "host"
                                                     : "leg"),
            log::kv("id", id));
  Q_EMIT hanging_up(side, id);
  c->hang_up();
  Q_EMIT changed();
  return true;
}

std::size_t CallRegistry::hang_up_all(std::optional<CallSide> side) {
  std::size_t n = 0;
  // Walks a snapshot, so hang_up may change entries_ meanwhile; a call already gone returns false
  // and is not counted.
  for (const auto& s : states()) {
    if ((!side || s.side == *side) && s.under_way() && hang_up(s.side, s.id)) ++n;
  }
  return n;
}

}  // namespace zavc::model
