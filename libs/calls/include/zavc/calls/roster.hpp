// Who is in the call: the roster each leg hands its peer (everyone on this
// side but the peer itself), the participant list of the call views, and
// the lists of who is speaking.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/calls/hub.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::calls {

inline constexpr std::size_t k_max_speakers = 16;
inline constexpr float k_speaking_level = 0.099999994f;  // one float step below 0.1

// An entry with an ID matches by ID; one without matches another without
// by name. An entry with an ID never matches one without.
bool same_person(const Person& a, const Person& b);
// The ID, or "~" and the name for a person without one.
std::string speaker_key(const Person& p);

// Recomputes every leg's roster and sends those that changed (a leg's first
// roster is always sent, even an empty one).
void broadcast_roster(CallHub& hub);

// Everyone in the call but this computer, each once, in leg order, with
// their voice levels.
std::vector<CallParticipant> collect_participants(const CallHub& hub);
// Whether the device ID (its digits; blanks and hyphens between them do not
// count) is someone in the call: a leg's peer or one a peer reported.
bool in_call(const CallHub& hub, std::string_view id);
// The same over several hubs (a null one has nobody in it).
bool in_call(const std::vector<std::shared_ptr<CallHub>>& hubs, std::string_view id);

// Sends every leg that has a speakers sender the list of who speaks on this
// side: this computer while its microphone is on and loud, then the other
// legs' speakers; an unchanged list goes again only after 3 seconds.
void send_speaker_lists(CallHub& hub, std::chrono::steady_clock::time_point now);

// Conversions to and from the call lists of the session messages.
std::vector<wire::CallPeer> to_wire(const People& people);
People from_wire(const std::vector<wire::CallPeer>& peers);

}  // namespace zavc::calls
