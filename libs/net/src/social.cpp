// Server requests with refusals turned into user texts.
#include "zavc/net/social.hpp"

#include <fmt/format.h>

namespace zavc::net::social {

core::Task<Result<proto::RdvServerMsg>> request(std::shared_ptr<NetClient> client, proto::RdvClientMsg msg) {
  auto reg = client->server_session();
  if (!reg) co_return std::unexpected(std::move(reg).error());
  ZAVC_CO_ASSIGN(auto answer, rdv::request(reg->session, std::move(msg)));
  if (answer.has_error()) {
    if (answer.error().code() == proto::Error::RateLimited) co_return fail("слишком часто — подождите минуту");
    co_return fail(fmt::format("сервер: {}", rdv::error_code_text(answer.error().code())));
  }
  co_return answer;
}

}  // namespace zavc::net::social
