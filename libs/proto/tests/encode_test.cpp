/*
 * Pins the wire format by comparing encoded messages with hand-written hex, so a changed tag,
 * field type or default shows up as a byte difference. The hex, varint and ld helpers build the
 * expected side without going through the codec. Where literal bytes would be unwieldy, the tests
 * check sizes or encode, decode and encode again. The last test covers push_wake_request, which
 * shortens and repairs a caller name before it is placed in a message.
 */
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/proto/pairing.hpp"
#include "zavc/proto/rdv.hpp"

using namespace zavc::proto;
using namespace zavc::proto::testbytes;

TEST(Encode, ExactBytesOfTheProtocol) {
  Signed unsigned_env;
  unsigned_env.set_payload("\x01\x02");
  EXPECT_EQ(encode(unsigned_env), hex("0A 02 01 02")) << "an empty signature is not written";

  // The key C2 01 is field 24 with wire type 2 (24 << 3 | 2 = 194). The zero up_to_id is left out,
  // so the submessage has length 00, yet it is still written because choosing a oneof member is
  // information in itself.
  RdvClientMsg ack;
  ack.set_request_id(1);
  ack.mutable_mail_ack()->set_up_to_id(0);
  EXPECT_EQ(encode(ack), hex("08 01 C2 01 00"));
  EXPECT_EQ(ack.ByteSizeLong(), 5u);

  // The length 0x17 is 23: two bytes for the empty version, two for the platform, 2 + 9 for
  // "profile/1" and 2 + 6 for "mail/1". Adding or renaming a feature here means recomputing it.
  RdvClientMsg hello;
  hello.set_request_id(1);
  ClientHello& h = *hello.mutable_hello();
  h.mutable_app_version();  // 0.0.0 is still present
  h.set_platform(2);
  for (const char* f : {"profile/1", "mail/1"}) h.add_features(f);
  EXPECT_EQ(encode(hello),
            cat({hex("08 01 52 17 12 00 18 02"), ld(4, str_bytes("profile/1")), ld(4, str_bytes("mail/1"))}));

  // Keep is the zero value and leaves no trace on the wire, while Replace adds 28 01 for the
  // operation and 32 01 07 for the avatar bytes.
  ProfileSetRequest keep;
  keep.set_nick("n");
  keep.set_avatar_op(ProfileSetRequest::Keep);
  EXPECT_EQ(encode(keep), hex("0A 01 6E"));
  keep.set_avatar_op(ProfileSetRequest::Replace);
  keep.set_avatar("\x07");
  EXPECT_EQ(encode(keep), hex("0A 01 6E 28 01 32 01 07"));

  // A negative enum is sign-extended to 64 bits before it becomes a varint, which takes ten bytes:
  // nine groups of seven bits, then one byte for bit 63.
  Error negative;
  negative.set_code(static_cast<Error::ErrorCode>(-1));
  EXPECT_EQ(encode(negative), hex("08 FF FF FF FF FF FF FF FF FF 01")) << "enums widen with their sign";
  ChatReceipt read;
  read.set_kind(ChatReceipt::Read);
  EXPECT_EQ(encode(read), hex("08 02"));
  // One key byte plus the ten bytes of a negative varint gives 11.
  MailOut out;
  out.set_notify(-2);
  EXPECT_EQ(encode(out).size(), 11u);
  ResolveRequest big_id;
  big_id.set_device_id(0xFFFFFFFFu);
  EXPECT_EQ(encode(big_id), hex("08 FF FF FF FF 0F")) << "uint32 widens without sign";

  // 300 splits into the low seven bits 0x2C, sent as AC with the continuation bit, and 300 >> 7 =
  // 2. Key 7A is field 15, the last field number whose key fits in one byte.
  RdvClientMsg rev;
  rev.set_request_id(300);
  rev.mutable_forward_reveal()->set_payload("p");
  EXPECT_EQ(encode(rev), hex("08 AC 02 7A 03 0A 01 70"));
}

TEST(Encode, PairingMessagesLeaveDefaultsOut) {
  // Each field costs a key byte and a length byte on top of its content: 18 + 34 + 34 = 86.
  Reveal m3;
  m3.set_intent_id(std::string(16, 'i'));
  m3.set_transcript_hash(std::string(32, 't'));
  m3.set_viewer_nonce(std::string(32, 'n'));
  EXPECT_EQ(encode(m3).size(), 86u);

  // 28 04 is the status and 30 E0 D4 03 the delay: 60000 gives the groups 0x60, 0x54 and 3, lowest
  // first.
  IntentAck busy;
  busy.set_intent_id(std::string(16, 'i'));
  busy.set_status(IntentAck::RateLimited);
  busy.set_retry_after_ms(60000);
  EXPECT_EQ(encode(busy), cat({ld(1, Bytes(16, 'i')), hex("28 04 30 E0 D4 03")}));
  IntentAck accepted;
  accepted.set_status(IntentAck::Accepted);
  EXPECT_EQ(encode(accepted), hex("28 01"));

  // allow is never set, and a false bool is not written, so a refusal is recognised by the missing
  // field 3.
  Decision refused;
  refused.set_intent_id("i");
  refused.set_transcript_hash("t");
  refused.set_expires_at_unix(60);
  EXPECT_EQ(encode(refused), hex("0A 01 69 12 01 74 38 3C"));

  // The all-zero version still appears as 12 00, so the receiver can tell that it was sent. The
  // discovery mode travels as a feature string holding the enum's name.
  AppVersion zero;
  auto pair_hello = make_pair_hello(zero, DISCOVERY_MODE_LAN);
  EXPECT_EQ(encode(pair_hello), cat({hex("12 00"), ld(4, str_bytes("discovery=DISCOVERY_MODE_LAN"))}));
  PairClientMsg env;
  *env.mutable_pair_hello() = pair_hello;
  auto back = decode<PairClientMsg>(encode(env));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->pair_hello().has_app_version());
  EXPECT_EQ(back->pair_hello().features(0), "discovery=DISCOVERY_MODE_LAN");

  PairServerMsg refusal;
  refusal.mutable_error()->set_code(Error::Offline);
  auto got = decode<PairServerMsg>(encode(refusal));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->msg_case(), PairServerMsg::kError);
  EXPECT_EQ(got->error().code(), Error::Offline);
}

TEST(Encode, EveryEnvelopeRoundTrips) {
  RdvServerMsg resolved;
  resolved.set_request_id(9);
  ResolveResponse& r = *resolved.mutable_resolved();
  r.mutable_binding()->set_payload("b");
  r.set_online(true);
  r.set_wakeable(true);
  auto* proof = r.add_rotation_chain();
  proof->set_old_key("o");
  proof->set_binding_version(2);

  RdvServerMsg batch;
  auto* item = batch.mutable_mail_batch()->add_items();
  // This value needs more than 32 bits, so an id narrowed on the way would come back different.
  item->set_id(1ull << 40);
  item->set_from(482913053);
  // The explicit length keeps the leading NUL byte; without it the string would end there and be
  // empty.
  item->set_blob(std::string("\0\1\2", 3));
  batch.mutable_mail_batch()->set_more(true);

  RdvServerMsg push;
  push.mutable_presence_notify()->mutable_info()->set_approx(PresenceInfo::LongAgo);

  RdvClientMsg send;
  send.set_request_id(0xFFFFFFFFu);
  auto* mail = send.mutable_mail_send()->add_items();
  mail->set_to_id(7);
  mail->set_notify(2);
  RdvClientMsg query;
  query.mutable_presence_query()->add_device_ids(5);
  query.mutable_presence_query()->add_device_ids(1u << 31);
  query.mutable_presence_query()->set_subscribe(true);

  MailPlain plain;
  plain.set_msg_id(std::string(16, 'm'));
  plain.set_sent_at_ms(1700000000000ull);
  auto* gs = plain.mutable_group_state();
  gs->set_title("Группа");
  gs->add_members(1);
  gs->add_members(2);
  gs->set_left(true);

  // The messages are handled through their common base class, so one loop serves different types.
  // New() makes an empty message of the same concrete type, which the unique_ptr then owns.
  const google::protobuf::Message* all[] = {&resolved, &batch, &push, &send, &query, &plain};
  for (const auto* m : all) {
    SCOPED_TRACE(m->GetTypeName());
    const auto bytes = encode(*m);
    std::unique_ptr<google::protobuf::Message> back(m->New());
    ASSERT_TRUE(merge_strict(bytes, *back));
    EXPECT_EQ(encode(*back), bytes);
    // Equal bytes alone would not reveal a field that encode drops, since both encodings would
    // lack it. Comparing the text with that of the original message does.
    EXPECT_EQ(text_form(*back), text_form(*m));
  }
}

TEST(Encode, PushWakeNameIsCutToSixtyFourCharacters) {
  auto ascii = push_wake_request(482913053, 1, std::string(70, 'a'));
  EXPECT_EQ(ascii.caller_name(), std::string(64, 'a'));
  // Each of these letters takes two bytes in UTF-8, so the 64-character cut leaves 128 bytes.
  // Cutting by bytes would give 64 instead.
  std::string cyr;
  for (int i = 0; i < 70; ++i) cyr += "ж";
  auto wide = push_wake_request(1, 1, cyr);
  EXPECT_EQ(wide.caller_name().size(), 128u);
  EXPECT_EQ(push_wake_request(1, 1, "Ann").caller_name(), "Ann");
  EXPECT_EQ(push_wake_request(1, 1, "a\xFF").caller_name(), "a\xEF\xBF\xBD") << "invalid UTF-8 is never sent";
}
