// Server requests with refusals turned into user texts.
#include "zavc/net/social.hpp"

#include <fmt/format.h>

namespace zavc::net::social {

// Sends a request over the client's current session and turns an error reply into a failed Result,
// so callers get either a real answer or a text; without a session it fails before sending.
core::Task<Result<proto::RdvServerMsg>> request(std::shared_ptr<NetClient> client, proto::RdvClientMsg msg) {
  auto reg = client->server_session();
  if (!reg) co_return std::unexpected(std::move(reg).error());
  ZAVC_CO_ASSIGN(auto answer, rdv::request(reg->session, std::move(msg)));
  if (answer.has_error()) co_return fail(refusal(answer.error()));
  co_return answer;
}

// Rate limiting has its own text because waiting helps there.
Error refusal(const proto::Error& error) {
  if (error.code() == proto::Error::RateLimited) return Error("слишком часто — подождите минуту");
  return Error(fmt::format("сервер: {}", rdv::error_code_text(error.code())));
}

}  // namespace zavc::net::social
