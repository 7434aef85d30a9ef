// Rosters, participants and speaker lists.
#include "zavc/calls/roster.hpp"

#include <algorithm>

namespace zavc::calls {
namespace {

constexpr float k_self_speaking = 0.03f;
constexpr float k_leg_speaking = 0.02f;
constexpr auto k_speakers_resend = std::chrono::seconds(3);

bool empty_person(const Person& p) { return p.id.empty() && p.name.empty(); }

bool listed(const People& people, const Person& p) {
  return std::any_of(people.begin(), people.end(), [&](const Person& q) { return same_person(q, p); });
}

struct LegView {
  std::shared_ptr<CallLink> link;
  Person peer;
  People participants;
};

std::vector<LegView> leg_views(const CallHub& hub) {
  std::vector<LegView> out;
  for (auto& l : links(hub)) {
    out.push_back(LegView{l, l->peer(), l->participants()});
  }
  return out;
}

// Every leg's roster: everyone on this side but the leg's own peer.
void queue_rosters(const Person& own, const std::vector<LegView>& legs) {
  for (std::size_t l = 0; l < legs.size(); ++l) {
    CallLink& link = *legs[l].link;
    if (!link.roster_sender) continue;
    const Person& peer = legs[l].peer;
    People roster;
    auto add = [&](const Person& p) {
      if (empty_person(p) || same_person(p, peer) || listed(roster, p)) return;
      roster.push_back(p);
    };
    add(own);
    for (std::size_t m = 0; m < legs.size(); ++m) {
      if (m == l) continue;
      add(legs[m].peer);
      for (const Person& p : legs[m].participants) add(p);
    }
    link.queue_roster(roster);
  }
}

// Every leg's list of who speaks on this side, queued.
void queue_speaker_lists(const CallHub& hub, const std::vector<std::shared_ptr<CallLink>>& snapshot,
                         std::chrono::steady_clock::time_point now) {
  const Person own = hub.identity();
  const bool self_speaks = hub.mic_enabled.load() && hub.mic_level.load(std::memory_order_relaxed) > k_self_speaking;
  std::vector<std::string> peer_keys;
  std::vector<std::vector<std::string>> leg_keys;
  for (const auto& l : snapshot) {
    peer_keys.push_back(speaker_key(l->peer()));
    std::optional<std::vector<std::string>> reported = l->speakers();
    if (reported) {
      leg_keys.push_back(std::move(*reported));
    } else if (l->level.load(std::memory_order_relaxed) > k_leg_speaking) {
      leg_keys.push_back({peer_keys.back()});
    } else {
      leg_keys.emplace_back();
    }
  }
  for (std::size_t l = 0; l < snapshot.size(); ++l) {
    CallLink& link = *snapshot[l];
    if (!link.speakers_sender) continue;
    std::vector<std::string> list;
    if (self_speaks) list.push_back(speaker_key(own));
    for (std::size_t m = 0; m < snapshot.size(); ++m) {
      if (m == l) continue;
      for (const auto& k : leg_keys[m]) {
        if (k == peer_keys[l] || std::find(list.begin(), list.end(), k) != list.end()) continue;
        list.push_back(k);
      }
    }
    if (list.size() > k_max_speakers) list.resize(k_max_speakers);
    link.queue_speakers(list, now, k_speakers_resend);
  }
}

}  // namespace

bool same_person(const Person& a, const Person& b) {
  if (!a.id.empty()) return a.id == b.id;
  return b.id.empty() && a.name == b.name;
}

std::string speaker_key(const Person& p) { return p.id.empty() ? "~" + p.name : p.id; }

void broadcast_roster(CallHub& hub) {
  std::vector<LegView> legs;
  {
    // One pass at a time: two passes racing could otherwise leave an older
    // roster queued last. The legs send after the lock is released.
    std::lock_guard pass(hub.roster_mutex_);
    const Person own = hub.identity();
    legs = leg_views(hub);
    queue_rosters(own, legs);
  }
  for (const auto& leg : legs) leg.link->flush();
}

std::vector<CallParticipant> collect_participants(const CallHub& hub) {
  const std::string own_id = hub.identity().id;
  std::vector<CallParticipant> rows;
  People seen;
  for (const auto& l : hub.links()) {
    const float level = l->level.load(std::memory_order_relaxed);
    const Person peer = l->peer();
    People entries{peer};
    const People far = l->participants();
    entries.insert(entries.end(), far.begin(), far.end());
    const std::optional<std::vector<std::string>> speakers = l->speakers();
    for (const Person& e : entries) {
      if ((!e.id.empty() && e.id == own_id) || empty_person(e) || listed(seen, e)) continue;
      float row_level = 0.0f;
      if (!speakers) {
        if (same_person(e, peer)) row_level = level;
      } else if (std::find(speakers->begin(), speakers->end(), speaker_key(e)) != speakers->end()) {
        row_level = std::max(level, k_speaking_level);
      }
      seen.push_back(e);
      rows.push_back(CallParticipant{e.id, e.name, row_level});
    }
  }
  return rows;
}

bool in_call(const CallHub& hub, std::string_view id) {
  const auto digits = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      if (c >= '0' && c <= '9') out.push_back(c);
    }
    return out;
  };
  const std::string wanted = digits(id);
  if (wanted.empty()) return false;
  const auto people = collect_participants(hub);
  return std::ranges::any_of(people, [&](const CallParticipant& p) { return digits(p.id) == wanted; });
}

bool in_call(const std::vector<std::shared_ptr<CallHub>>& hubs, std::string_view id) {
  return std::ranges::any_of(hubs, [&](const std::shared_ptr<CallHub>& h) { return h && in_call(*h, id); });
}

void send_speaker_lists(CallHub& hub, std::chrono::steady_clock::time_point now) {
  std::vector<std::shared_ptr<CallLink>> snapshot;
  {
    std::lock_guard pass(hub.roster_mutex_);
    snapshot = links(hub);
    queue_speaker_lists(hub, snapshot, now);
  }
  for (const auto& link : snapshot) link->flush();
}

std::vector<wire::CallPeer> to_wire(const People& people) {
  std::vector<wire::CallPeer> out;
  out.reserve(people.size());
  for (const auto& p : people) out.push_back(wire::CallPeer{p.id, p.name});
  return out;
}

People from_wire(const std::vector<wire::CallPeer>& peers) {
  People out;
  out.reserve(peers.size());
  for (const auto& p : peers) out.push_back(Person{p.key, p.name});
  return out;
}

}  // namespace zavc::calls
