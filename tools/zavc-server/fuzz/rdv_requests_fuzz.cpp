// Rendezvous requests as peers may send them: the input is a run of
// requests, each a session selector byte, a big-endian 16-bit length and a
// client envelope decoded strictly, answered in order by three sessions of
// fixed keys against one in-memory service. A Signed request with no
// signature is signed here with its session's key under the context its
// field asks for, so the checks behind the signature are reached too.
// Every reply must fit one frame of the session.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "rdv/rdv_service.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/proto/framing.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/crypto.hpp"

using namespace zavc;

namespace {

constexpr std::size_t k_sessions = 3;

const sign::DeviceKey& key_of(std::size_t i) {
  static const auto keys = [] {
    std::array<std::optional<sign::DeviceKey>, k_sessions> out;
    for (std::size_t k = 0; k < k_sessions; ++k) {
      std::array<std::uint8_t, 32> seed{};
      seed.fill(static_cast<std::uint8_t>(0x51 + k));
      out[k].emplace(sign::DeviceKey::from_seed(seed));
    }
    return out;
  }();
  return *keys[i];
}

void sign_if_unsigned(proto::Signed* s, const sign::DeviceKey& key, sign::DeviceContext ctx) {
  if (!s->signature().empty()) return;
  auto signed_msg = sign::crypto::sign(key, ctx, s->payload());
  s->set_signature(signed_msg.signature);
}

void sign_fields(proto::RdvClientMsg& m, const sign::DeviceKey& key) {
  using C = sign::SignContext;
  switch (m.msg_case()) {
    case proto::RdvClientMsg::kForwardIntent:
      return sign_if_unsigned(m.mutable_forward_intent(), key, C::M1);
    case proto::RdvClientMsg::kForwardIntentAck:
      return sign_if_unsigned(m.mutable_forward_intent_ack(), key, C::M2);
    case proto::RdvClientMsg::kForwardReveal:
      return sign_if_unsigned(m.mutable_forward_reveal(), key, C::M3);
    case proto::RdvClientMsg::kForwardDecision:
      return sign_if_unsigned(m.mutable_forward_decision(), key, C::M4);
    case proto::RdvClientMsg::kForwardWithdraw:
      return sign_if_unsigned(m.mutable_forward_withdraw(), key, C::Withdraw);
    case proto::RdvClientMsg::kReport:
      return sign_if_unsigned(m.mutable_report(), key, C::AbuseReport);
    default:
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::shared_ptr<server::rdv::RdvService> service = [] {
    server::rdv::Config config;
    config.server_seed.fill(0x42);
    auto s = server::rdv::RdvService::open(std::move(config));
    if (!s) __builtin_trap();
    return *s;
  }();
  std::array<std::unique_ptr<server::rdv::RdvService::LocalSession>, k_sessions> sessions;
  for (std::size_t i = 0; i < k_sessions; ++i) sessions[i] = service->local_session(key_of(i).public_key());

  std::span<const std::uint8_t> in(data, size);
  while (in.size() >= 3) {
    const std::size_t who = in[0] % k_sessions;
    const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(in[1]) << 8 | in[2], in.size() - 3);
    auto msg = proto::decode<proto::RdvClientMsg>(in.subspan(3, len));
    in = in.subspan(3 + len);
    if (!msg) continue;
    sign_fields(*msg, key_of(who));
    auto reply = sessions[who]->ask(*msg);
    if (reply && !proto::framing::frame(*reply, 1u << 20)) __builtin_trap();
  }
  return 0;
}
