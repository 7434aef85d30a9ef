/*
 * Feeds hand-built bytes to the strict decoder and checks what it accepts, what it rejects and how
 * it reports the fault. Accepted input goes through ok, which uses decode; rejected input goes
 * through bad, which calls merge_strict to get at the structured DecodeError. The cases rest on a
 * few decoding rules: unknown fields are checked for structure and then dropped, known fields must
 * have the right wire type, and repeated fields replace, merge or append depending on their kind.
 * Many inputs differ by a single byte, so the hex has to be read as key, length and content.
 */
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/proto/messages.hpp"

using namespace zavc::proto;
using namespace zavc::proto::testbytes;

namespace {

// A failed decode is recorded without stopping the test, and an empty message is returned, so
// later checks in the caller may fail as a consequence.
template <class M>
M ok(const Bytes& b) {
  auto r = decode<M>(b);
  EXPECT_TRUE(r) << (r ? "" : r.error().full());
  return r ? *r : M{};
}

// If the input decodes after all, the failure is recorded and a default DecodeError is returned
// for the caller to compare.
template <class M>
DecodeError bad(const Bytes& b) {
  M m;
  auto r = merge_strict(b, m);
  EXPECT_FALSE(r) << "decoded unexpectedly";
  return r ? DecodeError{} : r.error();
}

// Opens field 30 the given number of times, then closes it as often; one level is F3 01 F4 01. The
// tests here use it with messages that do not know field 30, so the groups are skipped, yet each
// level still counts towards the depth.
Bytes nested_groups(int levels) {
  Bytes out;
  for (int i = 0; i < levels; ++i) varint(out, 30 << 3 | 3);
  for (int i = 0; i < levels; ++i) varint(out, 30 << 3 | 4);
  return out;
}

}  // namespace

TEST(StrictDecode, UnknownFieldsOfEveryWireTypeAreSkipped) {
  // ServerHello with features "a", and one unknown field 9 of each kind.
  const Bytes features = hex("2A 01 61");
  // The keys 48 to 4D are field 9 with each wire type in turn (9 << 3 = 72 = 0x48), except 4C,
  // which only closes the group opened by 4B.
  for (const Bytes& unknown : {
           hex("48 96 01"),                    // varint
           hex("49 01 02 03 04 05 06 07 08"),  // 64-bit
           hex("4A 03 FF FE FD"),              // delimited, not UTF-8: unknown, so never checked
           hex("4B 08 01 52 00 4C"),           // group holding a varint and a delimited field
           hex("4D 01 02 03 04"),              // 32-bit
           hex("4B 5B 5C 4C"),                 // group inside a group
       }) {
    // Placing the unknown field on both sides shows that the decoder resumes at the right byte
    // after skipping it.
    auto hello = ok<ServerHello>(cat({unknown, features, unknown}));
    ASSERT_EQ(hello.features_size(), 1);
    EXPECT_EQ(hello.features(0), "a");
    EXPECT_EQ(encode(hello), features) << "unknown fields are not kept";
  }
  auto ack = ok<Ack>(hex("08 01 12 02 00 00 1B 1C"));
  EXPECT_EQ(encode(ack).size(), 0u);
  // Tags 24 and higher of the server envelope are unknown.
  auto env = ok<RdvServerMsg>(hex("08 07 C2 01 02 08 01"));
  // C2 01 is tag 24, which the client envelope uses for mail_ack. The server envelope has no such
  // member, so the field is skipped and the oneof stays unset.
  EXPECT_EQ(env.request_id(), 7u);
  EXPECT_EQ(env.msg_case(), RdvServerMsg::MSG_NOT_SET);
  auto client = ok<PairClientMsg>(hex("72 00"));  // tag 14
  EXPECT_EQ(client.msg_case(), PairClientMsg::MSG_NOT_SET);
}

TEST(StrictDecode, FaultsCarryTheirPathInnermostFirst) {
  // The error is stored by value, so the decoding happens while the table is built, and the loop
  // below only compares results.
  struct Case {
    const char* name;
    DecodeError error;
    DecodeFault fault;
    std::string path;
  };
  // A path begins once a known field has been identified: 08 FF breaks inside a value and names
  // the field, while 88 breaks inside the key and names nothing. Likewise 0C closes a group on
  // known field 1 and is a wire type fault, but 14 does so on an unknown field and is a stray end.
  // In the nested case the outer length 3 leaves the inner field one byte where it claims five;
  // the bytes that follow in the input do not count.
  const Case cases[] = {
      {"wire type at top", bad<ServerHello>(hex("0A 01 00")), DecodeFault::WireType, "ServerHello.protocol_minor: "},
      {"envelope field", bad<RdvServerMsg>(hex("0D 00 00 00 00")), DecodeFault::WireType, "RdvServerMsg.request_id: "},
      {"nested version", bad<PairClientMsg>(ld(10, ld(2, hex("0A 00")))), DecodeFault::WireType,
       "AppVersion.major: PairHello.app_version: PairClientMsg.msg: "},
      {"invalid UTF-8", bad<Error>(hex("1A 02 C3 28")), DecodeFault::Utf8, "Error.detail: "},
      {"UTF-8 deep inside", bad<RdvServerMsg>(ld(18, ld(1, hex("12 01 FF")))), DecodeFault::Utf8,
       "Profile.nick: Profiles.profiles: RdvServerMsg.msg: "},
      {"surrogate", bad<ChatText>(hex("0A 03 ED A0 80")), DecodeFault::Utf8, "ChatText.text: "},
      {"string as varint", bad<Error>(hex("18 01")), DecodeFault::WireType, "Error.detail: "},
      {"message as 32-bit", bad<RegisterResponse>(hex("0D 00 00 00 00")), DecodeFault::WireType,
       "RegisterResponse.binding: "},
      {"known field as group", bad<ResolveRequest>(hex("0B 0C")), DecodeFault::WireType, "ResolveRequest.device_id: "},
      {"known field end-group", bad<ResolveRequest>(hex("0C")), DecodeFault::WireType, "ResolveRequest.device_id: "},
      {"unknown end-group", bad<ResolveRequest>(hex("14")), DecodeFault::EndGroup, ""},
      {"end-group of another field", bad<ResolveRequest>(hex("13 1C")), DecodeFault::EndGroup, ""},
      {"group never closed", bad<ResolveRequest>(hex("13 08 01")), DecodeFault::Truncated, ""},
      {"wire type 6", bad<Ack>(hex("0E")), DecodeFault::Key, ""},
      {"wire type 7", bad<Ack>(hex("0F")), DecodeFault::Key, ""},
      {"field number 0", bad<Ack>(hex("00 00")), DecodeFault::Key, ""},
      {"key above 2^32-1", bad<Ack>(hex("80 80 80 80 10")), DecodeFault::Key, ""},
      {"eleven-byte varint", bad<MailNotify>(hex("08 FF FF FF FF FF FF FF FF FF 80 00")), DecodeFault::Varint,
       "MailNotify.newest_id: "},
      {"tenth byte 2", bad<MailNotify>(hex("08 FF FF FF FF FF FF FF FF FF 02")), DecodeFault::Varint,
       "MailNotify.newest_id: "},
      {"input ends in varint", bad<MailNotify>(hex("08 FF")), DecodeFault::Truncated, "MailNotify.newest_id: "},
      {"input ends in key", bad<MailNotify>(hex("88")), DecodeFault::Truncated, ""},
      {"length past the end", bad<Signed>(hex("0A 05 01 02")), DecodeFault::Truncated, "Signed.payload: "},
      {"nested content past its own length", bad<RegisterResponse>(hex("0A 03 0A 05 01 02 03 04 05")),
       DecodeFault::Truncated, "Signed.payload: RegisterResponse.binding: "},
      {"packed run cut inside a varint", bad<MailSent>(hex("0A 02 01 84")), DecodeFault::Truncated,
       "MailSent.status: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.fault, c.fault);
    EXPECT_EQ(c.error.text().substr(0, c.path.size()), c.path) << c.error.text();
    EXPECT_EQ(c.error.text().size() > c.path.size(), true) << "a description follows the path";
  }
  auto wrong = bad<ServerHello>(hex("0A 01 00"));
  // The path is also available as pairs of type and field, so code need not parse the text.
  // Converting to a general error keeps the fault kind.
  ASSERT_EQ(wrong.path.size(), 1u);
  EXPECT_EQ(wrong.path[0], std::make_pair(std::string("ServerHello"), std::string("protocol_minor")));
  EXPECT_EQ(wrong.to_error().kind<DecodeFault>(), DecodeFault::WireType);
}

TEST(StrictDecode, NumbersKeepTheirLowBitsAndEnumsStayOpen) {
  // The varint is 85 80 80 80 10. Only the low 32 bits reach the uint32 field, so 2^32 + 5 reads
  // as 5 and is not an error.
  Bytes two32plus5 = hex("08");
  varint(two32plus5, (1ull << 32) + 5);
  EXPECT_EQ(ok<ResolveRequest>(two32plus5).device_id(), 5u);

  // Enum numbers are stored as they come, without a check against the named values.
  auto err = ok<Error>(hex("08 2A"));
  EXPECT_EQ(err.code(), 42);
  auto negative = ok<Error>(hex("08 FF FF FF FF FF FF FF FF FF 01"));
  EXPECT_EQ(negative.code(), -1);
  EXPECT_EQ(ok<ProfileSetResult>(hex("08 0C")).status(), 12);

  // A tenth byte of 1 is still a valid varint; padded keys are too.
  EXPECT_EQ(ok<MailNotify>(hex("08 FF FF FF FF FF FF FF FF FF 01")).newest_id(), ~0ull);
  // 88 80 80 00 is the key 08 stretched to four bytes; the extra groups add only zeros.
  EXPECT_EQ(ok<ResolveRequest>(hex("88 80 80 00 07")).device_id(), 7u);
  // Explicit zeros equal the defaults, so nothing remains to be written back.
  EXPECT_TRUE(ok<ServerHello>(hex("10 00 20 00")).ByteSizeLong() == 0);
  EXPECT_TRUE(ok<Decision>(hex("18 05")).allow()) << "any non-zero varint is true";
}

TEST(StrictDecode, RepeatedOccurrencesReplaceMergeOrAppend) {
  // Two bindings: the later sets only payload, so the earlier signature stays.
  auto reg = ok<RegisterResponse>(cat({ld(1, hex("0A 01 AA 12 01 BB")), ld(1, hex("0A 01 CC"))}));
  ASSERT_TRUE(reg.has_binding());
  EXPECT_EQ(reg.binding().payload(), "\xCC");
  EXPECT_EQ(reg.binding().signature(), "\xBB");

  // Later scalars and strings replace earlier ones.
  auto e = ok<Error>(hex("08 01 1A 01 61 08 03 1A 01 62"));
  // The input sets code to 1 and then 3, and detail to "a" and then "b"; the last of each wins.
  EXPECT_EQ(e.code(), Error::RateLimited);
  EXPECT_EQ(e.detail(), "b");

  // Packed, unpacked and mixed lists append in wire order.
  const Bytes packed = hex("0A 02 01 04");
  // The three runs carry 1 and 4, then 2, then 3, and the result keeps that order without sorting.
  auto mixed = ok<MailSent>(cat({packed, hex("08 02"), hex("0A 01 03")}));
  ASSERT_EQ(mixed.status_size(), 4);
  EXPECT_EQ(mixed.status(0), MailSent::Ok);
  EXPECT_EQ(mixed.status(1), MailSent::RateLimited);
  EXPECT_EQ(mixed.status(2), MailSent::NotFound);
  EXPECT_EQ(mixed.status(3), MailSent::MailboxFull);
  auto unpacked = ok<GroupState>(hex("10 05 10 06"));
  auto packed_members = ok<GroupState>(hex("12 02 05 06"));
  EXPECT_EQ(encode(unpacked), encode(packed_members));
  EXPECT_EQ(encode(unpacked), hex("12 02 05 06")) << "lists are written packed";

  // A oneof member of another kind replaces the set one; the same kind merges.
  auto fwd = ok<Forwarded>(cat({ld(10, hex("0A 01 01")), ld(12, hex("12 01 02"))}));
  EXPECT_EQ(fwd.msg_case(), Forwarded::kReveal);
  // The second member sets only its signature, so an empty payload shows that nothing leaked over
  // from the member it replaced.
  EXPECT_EQ(fwd.reveal().payload(), "");
  auto same = ok<Forwarded>(cat({ld(12, hex("0A 01 01")), ld(12, hex("12 01 02"))}));
  EXPECT_EQ(same.reveal().payload(), "\x01");
  EXPECT_EQ(same.reveal().signature(), "\x02");
  auto body = ok<MailPlain>(cat({ld(10, hex("0A 01 61")), ld(15, hex("0A 00"))}));
  EXPECT_EQ(body.body_case(), MailPlain::kChatDelete);
}

TEST(StrictDecode, AbsentAndEmptyMessages) {
  // A submessage with length zero counts as present, so has_binding tells "sent empty" from "not
  // sent", which the content alone cannot.
  auto empty = ok<RegisterResponse>({});
  EXPECT_FALSE(empty.has_binding());
  auto present = ok<RegisterResponse>(hex("0A 00"));
  EXPECT_TRUE(present.has_binding());
  auto mail = ok<MailPlain>(hex("08 01 10 02"));
  EXPECT_EQ(mail.body_case(), MailPlain::BODY_NOT_SET);
  // approx is not in the input and reads as its zero value, Exact.
  auto presence = ok<PresenceInfo>(hex("08 01"));
  EXPECT_EQ(presence.approx(), PresenceInfo::Exact);
  EXPECT_EQ(ok<ConnectIntent>(hex("3A 02 01 02 40 05")).created_at_unix(), 5u);
}

TEST(StrictDecode, NestingLimitCountsMessagesAndGroups) {
  // Exactly k_max_depth levels are accepted, and the top-level message is not counted as one.
  auto at_limit = cat({hex("08 01"), nested_groups(k_max_depth)});
  EXPECT_EQ(ok<RdvServerMsg>(at_limit).request_id(), 1u);
  auto deeper = bad<RdvServerMsg>(nested_groups(k_max_depth + 1));
  EXPECT_EQ(deeper.fault, DecodeFault::Depth);

  // Groups inside a Signed that is already two levels down.
  auto deep_ok = cat({hex("08 05"), ld(13, ld(10, nested_groups(k_max_depth - 2)))});
  // The messages at tags 13 and 10 use two levels, leaving k_max_depth - 2 for groups; one more
  // group below crosses the limit.
  EXPECT_TRUE(decode<RdvServerMsg>(deep_ok));
  auto e = bad<RdvServerMsg>(ld(13, ld(10, nested_groups(k_max_depth - 1))));
  EXPECT_EQ(e.fault, DecodeFault::Depth);
  // The path lists the message fields passed on the way down; the skipped groups add no entries to
  // it.
  EXPECT_EQ(e.text(), "Forwarded.msg: RdvServerMsg.msg: слишком глубокая вложенность");
}
