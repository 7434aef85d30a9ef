#include "zavc/account/link.hpp"

#include <sodium/utils.h>

#include "zavc/account/zavc_account.pb.h"
#include "zavc/proto/codec.hpp"
#include "zavc/proto/messages.hpp"

namespace zavc::account {

namespace {
constexpr int k_b64 = sodium_base64_VARIANT_ORIGINAL;
constexpr std::size_t k_max_link_text = 4096;
}  // namespace

std::string encode_link_payload(const LinkProof& proof) {
  zavc::proto::AccountLink link;
  link.set_account_id(proof.account_id);
  link.set_device_id(proof.device_id);
  link.set_signed_at_unix(proof.signed_at_unix);
  auto bytes = proto::encode(link);
  return std::string(bytes.begin(), bytes.end());
}

std::string make_link_text(const sign::DeviceKey& key, const LinkProof& proof) {
  sign::Signed s = sign::crypto::sign(key, sign::SignContext::AccountLink, encode_link_payload(proof));
  zavc::proto::Signed envelope;
  envelope.set_payload(std::move(s.payload));
  envelope.set_signature(std::move(s.signature));
  return base64_encode(proto::encode(envelope));
}

Result<ParsedLink> parse_link_text(std::string_view text) {
  if (text.size() > k_max_link_text) return fail("подпись устройства слишком длинная");
  auto bytes = base64_decode(text);
  if (!bytes) return fail("подпись устройства не в Base64");
  auto envelope = proto::decode<zavc::proto::Signed>(sign::ByteView(*bytes));
  if (!envelope) return fail(Error("подпись устройства не разобрана", envelope.error()));
  auto link = proto::decode<zavc::proto::AccountLink>(sign::ByteView(envelope->payload()));
  if (!link) return fail(Error("подпись устройства не разобрана", link.error()));
  ParsedLink out;
  out.proof = LinkProof{link->account_id(), link->device_id(), link->signed_at_unix()};
  out.envelope = sign::Signed{envelope->payload(), envelope->signature()};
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
