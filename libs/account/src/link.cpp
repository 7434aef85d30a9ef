#include "zavc/account/link.hpp"

#include <sodium/utils.h>

#include "zavc/account/zavc_account.pb.h"

namespace zavc::account {

namespace {
constexpr int k_b64 = sodium_base64_VARIANT_ORIGINAL;
constexpr std::size_t k_max_link_text = 4096;

// The Signed envelope's encoding. Stand-in until libs/proto (with its Signed
// message and strict decoder) is merged here: these two functions then call
// proto::encode / proto::decode<zavc::proto::Signed> instead.
std::string encode_envelope(const sign::Signed& s) {
  zavc::proto::LinkEnvelope env;
  env.set_payload(s.payload);
  env.set_signature(s.signature);
  return env.SerializeAsString();
}

std::optional<sign::Signed> decode_envelope(std::string_view bytes) {
  zavc::proto::LinkEnvelope env;
  if (!env.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
  return sign::Signed{env.payload(), env.signature()};
}
}  // namespace

std::string encode_link_payload(const LinkProof& proof) {
  zavc::proto::AccountLink link;
  link.set_account_id(proof.account_id);
  link.set_device_id(proof.device_id);
  link.set_signed_at_unix(proof.signed_at_unix);
  return link.SerializeAsString();
}

std::string make_link_text(const sign::DeviceKey& key, const LinkProof& proof) {
  sign::Signed s = sign::crypto::sign(key, sign::SignContext::AccountLink, encode_link_payload(proof));
  return base64_encode(encode_envelope(s));
}

Result<ParsedLink> parse_link_text(std::string_view text) {
  if (text.size() > k_max_link_text) return fail("подпись устройства слишком длинная");
  auto bytes = base64_decode(text);
  if (!bytes) return fail("подпись устройства не в Base64");
  auto envelope = decode_envelope(*bytes);
  if (!envelope) return fail("подпись устройства не разобрана");
  zavc::proto::AccountLink link;
  if (!link.ParseFromString(envelope->payload)) return fail("подпись устройства не разобрана");
  ParsedLink out;
  out.proof = LinkProof{link.account_id(), link.device_id(), link.signed_at_unix()};
  out.envelope = std::move(*envelope);
  return out;
}

std::string base64_encode(sign::ByteView bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), k_b64), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), k_b64);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, k_b64) != 0)
    return std::nullopt;
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

}  // namespace zavc::account
