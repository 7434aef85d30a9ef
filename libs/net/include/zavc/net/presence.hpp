// Presence: who of the watched devices is online, and who may see this
// device online. Exchanges with the server run one at a time.
#pragma once

#include <memory>
#include <vector>

#include "zavc/net/client_state.hpp"

namespace zavc::net::presence {

inline constexpr std::size_t k_max_watch = 200;
inline constexpr std::size_t k_max_allowed = 1000;
enum class Visibility : std::uint32_t { Everyone = 0, Contacts = 1, Nobody = 2 };

// Store the inputs and start an exchange only when they changed.
void spawn_sync(std::shared_ptr<NetClient> client, std::uint32_t visibility, std::vector<std::uint32_t> allowed);
void spawn_fetch(std::shared_ptr<NetClient> client, std::vector<std::uint32_t> ids);
// Start an exchange whatever changed: the query only / both steps.
void refresh(std::shared_ptr<NetClient> client);
void resync(std::shared_ptr<NetClient> client);
bool server_supports(const NetClient& client);
// One exchange: send the visibility record and/or query the watched states.
core::Task<void> run(std::shared_ptr<NetClient> client, bool send_visibility, bool query_states);
// A pushed state: kept and signalled only for a watched device.
void apply_notify(NetClient& client, const proto::PresenceInfo& info);
void apply_list(NetClient& client, const proto::PresenceList& list);

}  // namespace zavc::net::presence
