// Requests whose server refusals become user texts (presence, profiles,
// messenger): the current session is looked up here.
#pragma once

#include <memory>

#include "zavc/net/client_state.hpp"

namespace zavc::net::social {

// Error code 3 gives "слишком часто — подождите минуту", other codes
// "сервер: <code text>"; any other answer is returned as it is.
core::Task<Result<proto::RdvServerMsg>> request(std::shared_ptr<NetClient> client, proto::RdvClientMsg msg);
// The refusal's user text by those rules.
Error refusal(const proto::Error& error);

}  // namespace zavc::net::social
