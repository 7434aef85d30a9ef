// Requests to the server on the current session; Error replies become
// user texts.
#include "internal.hpp"
#include "zavc/proto/error_text.hpp"
#include "zavc/proto/rdv.hpp"

namespace zavc::messenger {

namespace engine {

std::string error_code_text(int code) { return std::string(proto::error_code_text(code)); }

// An Error reply gives the text for its code; another kind gives its member text cut by
// first_chars to 80, so a long one cannot fill the message.
std::string error_text(const proto::RdvServerMsg& reply) {
  if (reply.msg_case() == proto::RdvServerMsg::kError) return std::string(proto::error_code_text(reply.error().code()));
  return first_chars(proto::member_text(reply), 80);
}

}  // namespace engine

namespace social {

// Error replies are turned into the error branch here, so callers need only check that a
// successful reply is of the kind they asked for. A missing session yields the ServerUnavailable
// kind, which the sending code treats as a reason to try later; Error replies come back as plain
// errors.
core::Task<Result<proto::RdvServerMsg>> request(const NetPort& net, proto::RdvClientMsg request) {
  auto session = net.server_session();
  if (!session) co_return std::unexpected(server_unavailable("нет связи с сервером"));
  auto reply = co_await session->exchange(std::move(request));
  if (!reply) co_return std::unexpected(reply.error());
  if (reply->msg_case() == proto::RdvServerMsg::kError) {
    if (reply->error().code() == proto::Error::RateLimited)
      co_return std::unexpected(Error("слишком часто — подождите минуту"));
    co_return std::unexpected(Error("сервер: " + engine::error_code_text(reply->error().code())));
  }
  co_return reply;
}

Error unexpected_reply(const proto::RdvServerMsg& reply) {
  return Error("неожиданный ответ сервера: " + engine::error_text(reply));
}

}  // namespace social
}  // namespace zavc::messenger
