/*
 * Tests text stored as a byte count followed by the bytes. Writers shorten text that is too long,
 * at a character boundary, while readers refuse a count above the limit before touching the text.
 * Reading is checked both from a stream and from memory, and the two must agree.
 */
#include <gtest/gtest.h>

#include "records_support.hpp"

using namespace zavc::wire;
using namespace zavc::wire::testing;
using zavc::core::MemoryRecvStream;
using zavc::test::run_task;

TEST(StreamIo, ShortTextCutsAtCharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t written;
  };
  const Case cases[] = {
      {std::string(100, 'a'), 64},
      {repeat("ж", 40), 64},  // 32 two-byte letters
      {repeat("€", 22), 63},  // 21 three-byte characters
      {repeat("😀", 17), 64},  // 16 four-byte characters
      {"short", 5},
  };
  for (const Case& c : cases) {
    Bytes out;
    put_short_text(out, c.text);
    ASSERT_EQ(out.size(), 1 + c.written) << c.text;
    // The leading byte counts bytes, not characters: 22 euro signs are 66 bytes, of which 21 whole
    // signs, 63 bytes, fit into 64.
    EXPECT_EQ(out[0], c.written);
    EXPECT_EQ(std::string(out.begin() + 1, out.end()), c.text.substr(0, c.written));
  }
}

TEST(StreamIo, TextLimitsComeBeforeTheText) {
  // Over a stream: the count is refused and the text is not touched.
  Builder over;
  // One above the limit of 1048576.
  over.u32(1048577).raw("abc");
  MemoryRecvStream s(over.b);
  auto r = run_task(read_text(s));
  EXPECT_EQ(error_of(r), "слишком длинный текст: 1048577");
  // Only the four count bytes were consumed.
  EXPECT_EQ(s.remaining(), 3u);

  Builder exact;
  exact.u32(1048576).raw(std::string(1048576, 'x'));
  MemoryRecvStream full(exact.b);
  auto ok = run_task(read_text(full));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 1048576u);

  // The same rules over bytes in memory.
  ByteReader mem(over.b);
  EXPECT_EQ(error_of(read_text(mem)), "слишком длинный текст: 1048577");
  ByteReader mem_ok(exact.b);
  EXPECT_TRUE(read_text(mem_ok));

  Builder t16;
  t16.u16(1025).raw("x");
  MemoryRecvStream s16(t16.b);
  EXPECT_EQ(error_of(run_task(read_text16(s16))), "слишком длинный текст: 1025");
  EXPECT_EQ(s16.remaining(), 1u);
}

TEST(StreamIo, LenientDecodingAndEnds) {
  Builder bad;
  // Four bytes go in: a stray 0xFF, and a 0xD0 that begins a two-byte letter but ends the text.
  // Each bad byte becomes U+FFFD. The literal is split because "b" is a hex digit and would join
  // the \xFF escape.
  bad.u8(4).raw(
      "a\xFF"
      "b\xD0");
  MemoryRecvStream s(bad.b);
  auto text = run_task(read_short_text(s));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  ByteReader mem(bad.b);
  EXPECT_EQ(*read_short_text(mem), *text);

  Builder cut;
  // The count promises 10 bytes and 3 follow.
  cut.u32(10).raw("abc");
  MemoryRecvStream short_stream(cut.b);
  auto r = run_task(read_text(short_stream));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(zavc::core::StreamError::UnexpectedEnd));
  ByteReader short_mem(cut.b);
  EXPECT_TRUE(read_text(short_mem).error().is(zavc::core::StreamError::UnexpectedEnd));

  Bytes out;
  // 6000 bytes are cut to 4096, behind a four-byte count; the next call appends to the same buffer
  // with a two-byte count.
  put_text(out, repeat("ж", 3000), 4096);
  EXPECT_EQ(out.size(), 4 + 4096u);
  put_text16(out, std::string(2000, 'q'), 1024);
  EXPECT_EQ(out.size(), 4 + 4096 + 2 + 1024u);
  EXPECT_EQ(first_chars(repeat("ж", 10), 4), repeat("ж", 4));
}
