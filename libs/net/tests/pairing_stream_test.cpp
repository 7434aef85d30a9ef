// Reading pairing envelopes: frame limits, clean and broken ends, empty
// envelopes, the deadline over a slow frame and the texts of both sides.
#include <gtest/gtest.h>

#include <future>

#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/net/pairing_stream.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::net::pairing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Base-128, low seven bits first, with the high bit set while more bytes follow. 16385 becomes
// 0x81 0x80 0x01. The do-while matters for zero: it still gives one byte, 0x00, which is the
// prefix of an empty body.
Bytes varint(std::uint64_t v) {
  Bytes out;
  do {
    std::uint8_t b = v & 0x7f;
    v >>= 7;
    out.push_back(static_cast<std::uint8_t>(b | (v ? 0x80 : 0)));
  } while (v);
  return out;
}

// The prefix counts the body alone, not itself.
Bytes frame(const Bytes& body) {
  auto out = varint(body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

template <class M>
Bytes body_of(const M& m) {
  return proto::encode(m);
}

// Runs the reader to its result while the local stream is still alive.
Result<proto::PairServerMsg> read_server(Bytes bytes) {
  core::MemoryRecvStream s(std::move(bytes));
  return test::run_task(read_server_msg(s, 15s));
}

Result<proto::PairClientMsg> read_client(Bytes bytes) {
  core::MemoryRecvStream s(std::move(bytes));
  return test::run_task(read_client_msg(s, 15s));
}

TEST(PairingStream, FramesAndTheirTexts) {
  // The body parses, yet no known member is set, so it must read the same as an empty one.
  Bytes unknown_only = {0x4a, 0x01, 0x00};  // field 9, length-delimited
  // One above the limit, with a single body byte behind it. The refusal has to come from the
  // prefix; a reader that went for the body first would report a broken stream instead.
  Bytes too_long = varint(16385);
  too_long.push_back(0);
  struct Case {
    const char* name;
    Bytes bytes;
    std::string server_text, client_text;
  };
  // An end before the first byte counts as the peer closing; an end after it is a break in
  // mid-message. {0x80} promises another length byte, and {0x05, 0x52, 0x00} promises five body
  // bytes but brings two.
  std::vector<Case> cases = {
      {"nothing", {}, "хост закрыл соединение", "клиент закрыл соединение"},
      {"empty body", {0x00}, "пустой ответ хоста", "пустое сообщение клиента"},
      {"unknown field only", frame(unknown_only), "пустой ответ хоста", "пустое сообщение клиента"},
      {"prefix cut", {0x80}, "поток оборвался посреди сообщения", "поток оборвался посреди сообщения"},
      {"five continuation bytes",
       {0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       "некорректная длина сообщения",
       "некорректная длина сообщения"},
      {"over the limit", too_long, "сообщение 16385 байт больше лимита 16384",
       "сообщение 16385 байт больше лимита 16384"},
      {"body cut", {0x05, 0x52, 0x00}, "поток оборвался посреди сообщения", "поток оборвался посреди сообщения"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = read_server(c.bytes);
    ASSERT_FALSE(s);
    // Compares the start of the text, so full() may go on with further detail.
    EXPECT_EQ(s.error().full().substr(0, c.server_text.size()), c.server_text) << s.error().full();
    auto cl = read_client(c.bytes);
    ASSERT_FALSE(cl);
    EXPECT_EQ(cl.error().full().substr(0, c.client_text.size()), c.client_text) << cl.error().full();
  }
  // The frame itself is whole: three bytes promised, three sent. The inner length of 5 has one
  // byte behind it, so the failure comes from parsing and not from framing.
  auto bad = read_server(frame({0x5a, 0x05, 0x01}));  // member 11 cut short
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().full().starts_with("не удалось разобрать сообщение")) << bad.error().full();
}

TEST(PairingStream, LastMemberWinsAndTheLimitItselfIsRead) {
  proto::PairServerMsg m2, m4;
  m2.mutable_intent_ack()->set_payload("two");
  m4.mutable_decision()->set_payload("four");
  auto both = body_of(m2);
  auto b4 = body_of(m4);
  // Two protobuf encodings joined end to end parse as one message, and within a oneof the later
  // member replaces the earlier.
  both.insert(both.end(), b4.begin(), b4.end());
  auto r = read_server(frame(both));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->msg_case(), proto::PairServerMsg::kDecision);

  // A body of exactly 16,384 bytes: one member padded by an unknown field.
  proto::PairClientMsg hello;
  hello.mutable_pair_hello();
  auto body = body_of(hello);
  Bytes pad = {0x4a};  // field 9, length-delimited
  // Leaves room for the tag (1 byte) and the pad's own length (2 bytes). With a two-byte body,
  // fill is 16379. The assertion below guards the assumption that this length takes two bytes.
  std::size_t fill = 16384 - body.size() - 1 - 2;
  auto len = varint(fill);
  ASSERT_EQ(len.size(), 2u);
  pad.insert(pad.end(), len.begin(), len.end());
  pad.resize(pad.size() + fill, 0);
  body.insert(body.end(), pad.begin(), pad.end());
  ASSERT_EQ(body.size(), 16384u);
  auto c = read_client(frame(body));
  ASSERT_TRUE(c) << c.error().full();
  EXPECT_EQ(c->msg_case(), proto::PairClientMsg::kPairHello);
}

// Writes a frame one byte at a time, each after the manual clock moved.
core::Task<void> slow_writer(core::SendStream* out, core::ManualClock* clock, Bytes bytes) {
  for (auto b : bytes) {
    // Sleeping before the write puts byte n at 4n seconds.
    co_await clock->sleep(4s);
    std::array<std::uint8_t, 1> one{b};
    (void)co_await out->write_all(one);
  }
}

TEST(PairingStream, TheDeadlineCoversTheWholeFrame) {
  core::Runtime rt(1);  // first: the clock's sleepers use its context
  core::ManualClock clock;
  auto [out, in] = core::Pipe::make();
  proto::PairServerMsg m;
  m.mutable_intent_ack()->set_payload("x");
  auto reader = core::spawn_future(rt.executor(), read_server_msg(*in, 15s, clock));
  core::spawn(rt.executor(), slow_writer(out.get(), &clock, frame(body_of(m))));
  // Bytes keep arriving every 4 s, but the frame is not done after 15 s.
  for (int i = 0; i < 4; ++i) {
    // The two sleepers are the reader's deadline and the writer's pause. Moving the clock before
    // the writer sleeps again would lose a step.
    ASSERT_TRUE(test::wait_until([&] { return clock.sleepers() >= 2; }));
    clock.advance(4s);
  }
  // The clock stands at 16 s. The frame has at least six bytes and would need 24 s, so a deadline
  // restarted on each byte would not have fired.
  auto r = reader.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "хост не отвечает");
  rt.shutdown();
}

TEST(PairingStream, ReplyErrorText) {
  proto::PairServerMsg refusal;
  refusal.mutable_error()->set_code(proto::Error::Offline);
  EXPECT_EQ(reply_error_text(refusal), "компьютер не в сети");
  // A code outside the enum must still give a text, since a peer may send a number this side does
  // not know.
  refusal.mutable_error()->set_code(static_cast<proto::Error::ErrorCode>(77));
  EXPECT_EQ(reply_error_text(refusal), "неизвестная ошибка");
  proto::PairServerMsg ack;
  // A reply that is no error at all is reported as a breach of the protocol.
  ack.mutable_pair_hello_ack();
  EXPECT_EQ(reply_error_text(ack), "хост ответил не по протоколу");
}

}  // namespace
}  // namespace zavc::net::pairing
