// Reading pairing envelopes with their deadline and texts.
#include "zavc/net/pairing_stream.hpp"

#include "zavc/net/pairing_binding.hpp"

namespace zavc::net::pairing {

namespace {

// The texts for the three endings that carry no error of their own; a failed read passes its own
// error on.
struct Texts {
  const char* timeout;
  const char* closed;
  const char* empty;
};

// Peels the result layer by layer: no outer value is a timeout, then comes the read's error, then
// a stream that ended without a message. The order matters, since each layer may be opened only
// after the one around it was checked.
template <class M>
core::Task<Result<M>> read_one(core::RecvStream& s, core::Duration timeout, core::Clock& clock, Texts texts) {
  auto got = co_await core::with_timeout(clock, timeout, proto::framing::read_msg<M>(s, proto::framing::k_limit));
  if (!got) co_return fail(texts.timeout);
  if (!*got) co_return fail(std::move(*got).error());
  if (!**got) co_return fail(texts.closed);
  M msg = std::move(***got);
  // An envelope can decode well and still have no member set; catching it here means callers only
  // see messages with a kind.
  if (msg.msg_case() == M::MSG_NOT_SET) co_return fail(texts.empty);
  co_return msg;
}

}  // namespace

core::Task<Result<proto::PairClientMsg>> read_client_msg(core::RecvStream& s, core::Duration timeout,
                                                         core::Clock& clock) {
  // Passes the task on without awaiting it, so s and clock must stay alive until the caller has
  // awaited it.
  return read_one<proto::PairClientMsg>(s, timeout, clock,
                                        {"клиент не отвечает", "клиент закрыл соединение", "пустое сообщение клиента"});
}

core::Task<Result<proto::PairServerMsg>> read_server_msg(core::RecvStream& s, core::Duration timeout,
                                                         core::Clock& clock) {
  return read_one<proto::PairServerMsg>(s, timeout, clock,
                                        {"хост не отвечает", "хост закрыл соединение", "пустой ответ хоста"});
}

std::string reply_error_text(const proto::PairServerMsg& msg) {
  if (msg.msg_case() == proto::PairServerMsg::kError) {
    return std::string(rdv::error_code_text(msg.error().code()));
  }
  return "хост ответил не по протоколу";
}

}  // namespace zavc::net::pairing
