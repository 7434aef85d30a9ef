// Mail requests as peers may send them: a sender selector byte, then any
// bytes decoded strictly as a client envelope and answered by the mail
// boxes against an in-memory database. A reply must fit one frame of the
// session, and every item fetched must carry the key of the ID that sent
// it: the sender comes from the session, never from the request.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mail/mail_service.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/proto/framing.hpp"

using namespace zavc;

namespace {

std::array<std::uint8_t, 32> key_of(std::uint32_t id) {
  std::array<std::uint8_t, 32> k{};
  k.fill(static_cast<std::uint8_t>(id));
  k[0] = static_cast<std::uint8_t>(id >> 8);
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::shared_ptr<server::mail::MailService> service = [] {
    server::mail::Hooks hooks;
    // Four IDs exist: 1 to 4.
    hooks.known_id = [](std::uint32_t id) { return id >= 1 && id <= 4; };
    hooks.push = [](std::uint32_t, const proto::RdvServerMsg& m) {
      if (!m.has_mail_notify()) __builtin_trap();
    };
    hooks.now_unix = [] { return std::uint64_t{1'700'000'000}; };
    server::mail::Limits limits;
    limits.mailbox_cap = 64;  // full boxes are reached, memory stays small
    auto s = server::mail::MailService::open(":memory:", nullptr, std::move(hooks), limits);
    if (!s) __builtin_trap();
    return *s;
  }();
  if (size < 1) return 0;
  const std::uint32_t from = 1 + data[0] % 4;
  auto msg = proto::decode<proto::RdvClientMsg>(std::span(data + 1, size - 1));
  if (!msg) return 0;
  auto out = service->answer({from, key_of(from)}, *msg);
  if (!out.reply) return 0;
  out.reply->set_request_id(0xFFFFFFFF);
  if (!proto::framing::frame(*out.reply, proto::framing::k_limit)) __builtin_trap();
  if (out.reply->has_mail_batch()) {
    for (const auto& item : out.reply->mail_batch().items()) {
      const auto key = key_of(item.from());
      if (item.from_key() != std::string(key.begin(), key.end())) __builtin_trap();
    }
  }
  return 0;
}
