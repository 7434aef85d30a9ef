// The viewer's pairing messages.
#include "zavc/net/pairing_viewer.hpp"

#include "zavc/net/pairing_binding.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/sign/pairing_hash.hpp"
#include "zavc/wire/names.hpp"

namespace zavc::net::pairing {

namespace {

// Protobuf bytes fields take std::string. The explicit size keeps zero bytes, which would
// otherwise end the string early.
std::string bytes_of(const auto& a) { return std::string(reinterpret_cast<const char*>(a.data()), a.size()); }

// Verifies a host message and decodes its payload as M.
template <class M>
Result<M> open_host_msg(const Key32& host_key, sign::SignContext ctx, const proto::Signed& msg) {
  // Every failure below shows the user this one text; for a failed check or decode the cause is
  // attached beneath it.
  static constexpr const char* k_text = "подпись хоста не сходится";
  auto key = sign::crypto::parse_public_key(host_key);
  if (!key) return fail(k_text);
  auto record = to_sign(msg);
  // The payload is decoded only after its signature holds for the context named by the caller, so
  // an M2 is checked as M2 and an M4 as M4.
  auto payload = sign::crypto::verify(*key, ctx, record);
  if (!payload) return fail(Error(k_text, std::move(payload).error()));
  auto decoded = proto::decode<M>(sign::ByteView(*payload));
  if (!decoded) return fail(Error(k_text, std::move(decoded).error()));
  return std::move(*decoded);
}

// The length is checked first because the field comes from the peer and may hold any number of
// bytes.
bool same_intent(const std::string& got, const IntentId& want) {
  return got.size() == 16 && sign::constant_time_equal(sign::ByteView(got), want);
}

bool same_digest(const std::string& got, const sign::Digest32& want) {
  return got.size() == 32 && sign::constant_time_equal(sign::ByteView(got), want);
}

}  // namespace

std::string clean_display_name(std::string_view name) { return wire::clean_peer_name(name, 64); }

// Starts the state that the later steps build on: both keys, the intent ID, the viewer's nonce and
// the signed M1. The checks of M2 and M4 need this same object, as the transcript is hashed from
// the payloads it keeps.
Result<ViewerPairing> build_m1(const sign::DeviceKey& key, const std::optional<proto::Signed>& own_binding,
                               std::uint32_t target_id, sign::ByteView host_key, std::string_view display_name,
                               std::uint32_t requested_mode, core::Clock& clock) {
  auto host = sign::crypto::parse_public_key(host_key);
  if (!host) return fail(sign::crypto::error(sign::CryptoError::BadKey));

  ViewerPairing st;
  if (!sign::crypto::random_bytes(st.intent_id) || !sign::crypto::random_bytes(st.viewer_nonce.mut())) {
    return fail(sign::crypto::error(sign::CryptoError::Rng));
  }
  st.own_key = key.public_key();
  st.host_key = host->bytes();

  // M1 carries only this commitment. The nonce itself goes out in M3, after the host has sent its
  // own in M2, so neither side picks its nonce knowing the other's.
  auto commit = sign::crypto::sas_commit(st.viewer_nonce, st.own_key, st.host_key);
  auto now = clock.unix_secs();

  proto::ConnectIntent intent;
  intent.set_intent_id(bytes_of(st.intent_id));
  intent.set_target_id(target_id);
  if (own_binding) *intent.mutable_viewer_binding() = *own_binding;
  intent.set_display_name(clean_display_name(display_name));
  intent.set_requested_mode(requested_mode);
  intent.set_sas_commit(bytes_of(commit));
  // The field is unsigned: without the check a clock at -5 would be sent as 18446744073709551611;
  // now it is sent as 0.
  intent.set_created_at_unix(now < 0 ? 0 : static_cast<std::uint64_t>(now));
  auto payload = proto::encode(intent);
  st.m1 = to_proto(sign::crypto::sign(key, sign::SignContext::M1, std::string(payload.begin(), payload.end())));
  return st;
}

// Checks M2 and, if the host accepts, builds M3 and the code to compare. It writes to st only at
// the end, so a failed check leaves the state as it was.
Result<proto::Signed> viewer_check_m2(ViewerPairing& st, const proto::Signed& m2, const sign::DeviceKey& key) {
  ZAVC_ASSIGN_OR_RETURN(auto ack, open_host_msg<proto::IntentAck>(st.host_key, sign::SignContext::M2, m2));
  if (!same_intent(ack.intent_id(), st.intent_id)) return fail("чужой ответ");
  // The host must echo the hash of the very M1 bytes that were signed, which ties its answer to
  // this request.
  if (!same_digest(ack.transcript_hash(), sign::crypto::transcript_hash({sign::ByteView(st.m1.payload())}))) {
    return fail("транскрипт не совпал");
  }
  // Looked at only after signature, intent and transcript hold, so a refusal is believed only from
  // the host itself. Refused and RateLimited carry a HostAnswer code besides the text; Busy has
  // the text alone.
  switch (ack.status()) {
    case proto::IntentAck::Accepted:
      break;
    case proto::IntentAck::Busy:
      return fail("хост сейчас занят другим запросом");
    case proto::IntentAck::Refused:
      return fail(Error(HostAnswer::Refused, "хост не принимает запросы от этого устройства"));
    case proto::IntentAck::RateLimited:
      return fail(Error(HostAnswer::RateLimited, "слишком много запросов, попробуйте позже"));
    default:
      return fail("хост ответил не по протоколу");
  }
  auto host_nonce = sign::to_array<32>(sign::ByteView(ack.host_nonce()));
  if (!host_nonce) return fail("хост ответил не по протоколу");

  proto::Reveal reveal;
  reveal.set_intent_id(bytes_of(st.intent_id));
  // The hash grows with the exchange: M2 covers M1, M3 covers M1 and M2, and M4 covers all three,
  // always over the payload bytes as sent.
  auto th = sign::crypto::transcript_hash({sign::ByteView(st.m1.payload()), sign::ByteView(m2.payload())});
  reveal.set_transcript_hash(bytes_of(th));
  reveal.set_viewer_nonce(std::string(reinterpret_cast<const char*>(st.viewer_nonce.data()), 32));
  auto payload = proto::encode(reveal);
  auto m3 = to_proto(sign::crypto::sign(key, sign::SignContext::M3, std::string(payload.begin(), payload.end())));

  // Mixes the intent ID, both keys and both nonces, so a difference in one of them is meant to
  // show as a different code.
  auto c = sign::crypto::sas_code(st.intent_id, st.own_key, st.host_key, st.viewer_nonce, *host_nonce);
  st.code = sign::crypto::format_sas_code(c);
  // Kept for viewer_check_m4, which needs both payloads for its hash and takes their presence as
  // the sign that this step passed.
  st.m2 = m2;
  st.m3 = m3;
  return m3;
}

Result<proto::Decision> viewer_check_m4(const ViewerPairing& st, const proto::Signed& m4) {
  if (!st.m2 || !st.m3) return fail("M4 раньше M2/M3");
  ZAVC_ASSIGN_OR_RETURN(auto d, open_host_msg<proto::Decision>(st.host_key, sign::SignContext::M4, m4));
  if (!same_intent(d.intent_id(), st.intent_id)) return fail("чужой ответ");
  auto th = sign::crypto::transcript_hash(
      {sign::ByteView(st.m1.payload()), sign::ByteView(st.m2->payload()), sign::ByteView(st.m3->payload())});
  if (!same_digest(d.transcript_hash(), th)) return fail("транскрипт не совпал");
  // A question that ran out is told apart from a real refusal, so the caller gets a different
  // HostAnswer for each.
  if (!d.allow() && d.unanswered()) return fail(Error(HostAnswer::Unanswered, "на хосте не ответили"));
  if (!d.allow()) return fail(Error(HostAnswer::Refused, "на хосте отклонили запрос"));
  return d;
}

}  // namespace zavc::net::pairing
