// Server-signed ID bindings.
#include "zavc/net/pairing_binding.hpp"

#include "zavc/proto/codec.hpp"

namespace zavc::net::pairing {

sign::Signed to_sign(const proto::Signed& s) { return sign::Signed{s.payload(), s.signature()}; }

proto::Signed to_proto(const sign::Signed& s) {
  proto::Signed p;
  p.set_payload(s.payload);
  p.set_signature(s.signature);
  return p;
}

// Checks the server's signature under the IdBinding context before decoding, so fields come only
// from signed bytes. Both failures show the same text and keep the cause inside.
Result<proto::IdBinding> verify_binding(const sign::PublicKey& server_key, const proto::Signed& binding) {
  static constexpr const char* k_text = "привязка ID не подписана сервером";
  // Must stay a named local: the verified payload points into it.
  auto record = to_sign(binding);
  auto payload = sign::crypto::verify(server_key, sign::SignContext::IdBinding, record);
  if (!payload) return fail(Error(k_text, std::move(payload).error()));
  auto decoded = proto::decode<proto::IdBinding>(sign::ByteView(*payload));
  if (!decoded) return fail(Error(k_text, std::move(decoded).error()));
  return std::move(*decoded);
}

}  // namespace zavc::net::pairing
