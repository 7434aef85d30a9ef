/*
 * Exercises length-prefixed frames over in-memory streams and pipes: a varint length followed by
 * that many bytes of an encoded message. A read has three outcomes that the tests keep apart: an
 * error, a message, or an empty optional when the stream ends between frames. The size limit is
 * checked on both sides before any body byte moves. Failures are compared by kind and often by
 * their full text, so a reworded message breaks these tests. The final test runs a writer and a
 * reader concurrently, then covers streams that fail or close early.
 */
#include "zavc/proto/framing.hpp"

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::proto;
using zavc::Result;
namespace core = zavc::core;
using namespace zavc::proto::testbytes;
using core::MemoryRecvStream;
using core::MemorySendStream;
using zavc::test::run_task;

namespace {

// A Signed whose encoding is exactly n bytes (n >= 3 + 128).
Signed of_size(std::size_t n) {
  // The three bytes taken off are one key byte and a two-byte length. That holds for payloads of
  // 128 to 16383 bytes, so n must also stay at or below 16386, beyond which the length needs a
  // third byte.
  Signed s;
  s.set_payload(std::string(n - 3, 'x'));
  return s;
}

// The outer Result carries failures and the inner optional tells a message from the end of the
// stream, so callers test both before they dereference the message.
template <class M>
Result<std::optional<M>> read_one(MemoryRecvStream& s, std::size_t limit = framing::k_limit) {
  return run_task(framing::read_msg<M>(s, limit));
}

// Fails on the first read without delivering a byte, which separates a transport failure from a
// stream that merely ends too soon.
struct BrokenStream final : core::RecvStream {
  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t>) override {
    co_return std::unexpected(core::stream_error(core::StreamError::Reset, "код 7"));
  }
};

}  // namespace

// Three frames of different types go into one buffer and are read back in the same order. Frames
// carry no type, so the reader must know which message comes next.
TEST(Framing, WritesShortestPrefixAndReadsBack) {
  MemorySendStream out;
  ASSERT_TRUE(run_task(framing::write_msg(out, Ack(), framing::k_limit)));
  EXPECT_EQ(out.bytes(), hex("00"));

  PairClientMsg m;
  m.mutable_reveal()->set_payload("r");
  ASSERT_TRUE(run_task(framing::write_client_msg(out, m, framing::k_limit)));
  PairServerMsg reply;
  reply.mutable_error()->set_code(Error::Banned);
  ASSERT_TRUE(run_task(framing::write_server_msg(out, reply, framing::k_limit)));

  MemoryRecvStream in(out.bytes());
  auto ack = read_one<Ack>(in);
  // The zero-length frame yields a present, empty message; it must not be taken for the end of the
  // stream.
  ASSERT_TRUE(ack && *ack);
  auto client = read_one<PairClientMsg>(in);
  ASSERT_TRUE(client && *client);
  EXPECT_EQ((*client)->reveal().payload(), "r");
  auto server = read_one<PairServerMsg>(in);
  ASSERT_TRUE(server && *server);
  EXPECT_EQ((*server)->error().code(), Error::Banned);
  auto end = read_one<PairServerMsg>(in);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end) << "a clean end after a frame is no message";
}

TEST(Framing, LimitIsInclusiveOnBothSides) {
  MemorySendStream out;
  // 16384 is 2^14, the first length that needs a third prefix byte: two groups of zero bits, then
  // 01.
  ASSERT_TRUE(run_task(framing::write_msg(out, of_size(16384), framing::k_limit)));
  EXPECT_EQ(Bytes(out.bytes().begin(), out.bytes().begin() + 3), hex("80 80 01"));
  MemoryRecvStream in(out.bytes());
  auto got = read_one<Signed>(in);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->payload().size(), 16381u);

  MemorySendStream none;
  auto big = run_task(framing::write_msg(none, of_size(16385), framing::k_limit));
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().is(FramingError::TooLarge));
  EXPECT_EQ(big.error().full(), "сообщение 16385 байт больше лимита 16384");
  EXPECT_TRUE(none.bytes().empty()) << "nothing is written";

  // A reader refuses before consuming any body byte.
  auto framed = framing::frame(of_size(16385), 1 << 20);
  // The larger limit passed to frame() lets an oversized frame be built at all, as the default
  // would refuse it.
  ASSERT_TRUE(framed);
  MemoryRecvStream over(*framed);
  auto r = read_one<Signed>(over);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "сообщение 16385 байт больше лимита 16384");
  // Only the three prefix bytes are gone; the whole body is still in the stream.
  EXPECT_EQ(over.remaining(), 16385u);
}

TEST(Framing, LengthPrefixTable) {
  // One row drives a single read_len call: an expected error, or else an expected length, plus the
  // position the stream must be left at.
  struct Case {
    const char* input;
    std::optional<FramingError> error;  // nullopt: a length (or no message)
    std::optional<std::uint64_t> len;
    std::size_t left;  // bytes the reader must not consume
  };
  // In the 2^32 row the fifth byte 10 contributes 16 << 28, which a 32-bit length would lose. The
  // last row has continuation bits on all five permitted bytes, so it is malformed whatever
  // follows, and the sixth byte stays unread.
  const Case cases[] = {
      {"", std::nullopt, std::nullopt, 0},
      {"00", std::nullopt, 0, 0},
      {"81 00", std::nullopt, 1, 0},  // longer than needed
      {"80 80 01", std::nullopt, 16384, 0},
      {"FF FF FF FF 0F", std::nullopt, 0xFFFFFFFFull, 0},
      {"80 80 80 80 10", std::nullopt, 1ull << 32, 0},  // must not wrap to 0
      {"85", FramingError::Truncated, std::nullopt, 0},
      {"80 80", FramingError::Truncated, std::nullopt, 0},
      {"80 80 80 80 80 01", FramingError::BadLength, std::nullopt, 1},  // no sixth byte read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    MemoryRecvStream s(hex(c.input));
    auto r = run_task(framing::read_len(s));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is(*c.error)) << r.error().full();
    } else {
      ASSERT_TRUE(r) << r.error().full();
      EXPECT_EQ(*r, c.len);
    }
    EXPECT_EQ(s.remaining(), c.left);
  }

  // Values far above the limit are TooLarge for the frame reader.
  for (const char* prefix : {"FF FF FF FF 0F", "80 80 80 80 10"}) {
    MemoryRecvStream s(hex(prefix));
    auto r = read_one<Signed>(s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(FramingError::TooLarge)) << r.error().full();
  }
  // The text prints the full 4294967296, which shows that the length stays 64 bits wide up to the
  // comparison with the limit.
  MemoryRecvStream wrapped(hex("80 80 80 80 10"));
  EXPECT_EQ(read_one<Signed>(wrapped).error().full(), "сообщение 4294967296 байт больше лимита 16384");
}

TEST(Framing, TruncatedBodiesAndBadBodies) {
  // The prefix promises four bytes and three arrive. Unlike an end between frames, this is an
  // error.
  MemoryRecvStream half(hex("04 0A 02 01"));
  auto r = read_one<Signed>(half);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(FramingError::Truncated));
  EXPECT_EQ(r.error().full(), "поток оборвался посреди сообщения");

  // The frame itself is sound, but its content gives field 1 a length where a varint belongs. The
  // error matches both the framing kind and the decoder's own fault, so callers may test for
  // either.
  MemoryRecvStream bad(hex("03 0A 01 00"));
  auto d = read_one<ServerHello>(bad);
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().is(FramingError::Decode));
  EXPECT_TRUE(d.error().is(DecodeFault::WireType));
  EXPECT_EQ(d.error().full(),
            "не удалось разобрать сообщение: ServerHello.protocol_minor: неверный тип поля: с длиной вместо varint");

  // The stream ends after five bytes, yet the result is a bad length and not a truncation, because
  // the fifth byte already asks for a sixth.
  MemoryRecvStream bad_len(hex("80 80 80 80 80"));
  EXPECT_EQ(read_one<Signed>(bad_len).error().full(), "некорректная длина сообщения");
}

TEST(Framing, StreamErrorsAndSuspendedReads) {
  core::Runtime rt(2);
  // A small pipe makes every frame cross several suspensions on both sides.
  auto [tx, rx] = core::Pipe::make(3);
  // Both coroutines take their stream by reference, so the pipe ends must outlive them; here the
  // test body holds them until both futures are done.
  auto writer = [](core::SendStream& s) -> core::Task<Result<void>> {
    for (std::uint32_t id = 1; id <= 20; ++id) {
      RdvServerMsg m;
      m.set_request_id(id);
      // Details grow from 10 to 200 bytes. From id 13 on they exceed 127 bytes, so the prefix
      // takes two bytes and can itself be split between reads.
      m.mutable_error()->set_detail(std::string(id * 10, 'd'));
      if (auto r = co_await framing::write_msg(s, m, framing::k_limit); !r) co_return r;
    }
    // The reader loops until it sees the end of the stream, so it relies on this finish to return
    // its count.
    co_return s.finish();
  };
  auto reader = [](core::RecvStream& s) -> core::Task<Result<std::uint32_t>> {
    std::uint32_t count = 0;
    for (;;) {
      auto m = co_await framing::read_msg<RdvServerMsg>(s, framing::k_limit);
      if (!m) co_return std::unexpected(std::move(m).error());
      if (!*m) co_return count;
      // Ids must rise by one and sizes must match them, so a lost, repeated or shifted frame is
      // noticed at once.
      if ((*m)->request_id() != count + 1 || (*m)->error().detail().size() != (count + 1) * 10) {
        co_return zavc::fail("неверный кадр");
      }
      ++count;
    }
  };
  // The writer has to be running before the test blocks on the reader. Waiting for wf first would
  // hang, since the small pipe fills up with nobody draining it.
  auto wf = core::spawn_future(rt.executor(), writer(*tx));
  auto got = core::spawn_future(rt.executor(), reader(*rx)).get();
  ASSERT_TRUE(wf.get());
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, 20u);

  auto [tx2, rx2] = core::Pipe::make();
  // The prefix announces five body bytes, but the sender is gone before they are complete.
  ASSERT_TRUE(run_task(tx2->write_all(core::as_bytes("\x05\x0A"))));
  tx2.reset();  // a dropped sender finishes cleanly: the half frame is Truncated
  auto cut = run_task(framing::read_msg<Signed>(*rx2, framing::k_limit));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().is(FramingError::Truncated));

  BrokenStream broken;
  auto io = run_task(framing::read_msg<Signed>(broken, framing::k_limit));
  ASSERT_FALSE(io);
  EXPECT_TRUE(io.error().is(FramingError::Io));
  EXPECT_EQ(io.error().full(), "ошибка ввода-вывода: поток сброшен (код 7)");

  auto [tx3, rx3] = core::Pipe::make();
  rx3.reset();  // the receiver stopped the stream
  auto w = run_task(framing::write_msg(*tx3, Ack(), framing::k_limit));
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().is(FramingError::Io));
  // The underlying stream error stays reachable behind the Io kind, so a caller can tell a
  // receiver that stopped from other transport failures.
  EXPECT_TRUE(w.error().is(core::StreamError::Stopped));
  // rfind with position 0 returns 0 only if the text starts with this prefix; the rest of the
  // wording is left open.
  EXPECT_EQ(w.error().full().rfind("ошибка ввода-вывода: ", 0), 0u);
}
