#include "zavc/wire/frame.hpp"

#include <gtest/gtest.h>

#include "records_support.hpp"

using namespace zavc::wire;
using namespace zavc::wire::testing;
using zavc::core::MemoryRecvStream;
using zavc::core::MemorySendStream;
using zavc::test::run_task;

namespace {

EncodedFrame frame_of(std::size_t n, std::uint16_t w, std::uint16_t h, bool h264, bool key) {
  EncodedFrame f;
  f.data.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) f.data[i] = static_cast<std::uint8_t>(i * 31);
  f.width = w;
  f.height = h;
  f.h264 = h264;
  f.key = key;
  return f;
}

auto read_one(const Bytes& b) {
  MemoryRecvStream s(b);
  return run_task(read_frame(s));
}

}  // namespace

TEST(Frame, HeaderBitsAndRoundTrip) {
  MemorySendStream out;
  ASSERT_TRUE(run_task(write_frame(out, frame_of(3, 1920, 1080, true, true))));
  Bytes header(out.bytes().begin(), out.bytes().begin() + 8);
  EXPECT_EQ(header, (Bytes{0, 0, 0, 7, 0x87, 0x80, 0x84, 0x38}));
  ASSERT_TRUE(run_task(write_frame(out, frame_of(5, 0x7FFF, 1, true, false))));
  ASSERT_TRUE(run_task(write_frame(out, frame_of(2, 640, 480, false, false))));  // JPEG: key never written
  EXPECT_EQ(out.bytes()[8 + 3 + 8 + 5 + 6], 0x01) << "no key bit on a JPEG frame";

  MemoryRecvStream in(out.bytes());
  struct Want {
    std::uint16_t w, h;
    bool h264, key;
    std::size_t n;
  };
  for (const Want& want :
       {Want{1920, 1080, true, true, 3}, Want{0x7FFF, 1, true, false, 5}, Want{640, 480, false, true, 2}}) {
    auto f = run_task(read_frame(in));
    ASSERT_TRUE(f && *f);
    EXPECT_EQ((*f)->width, want.w);
    EXPECT_EQ((*f)->height, want.h);
    EXPECT_EQ((*f)->h264, want.h264);
    EXPECT_EQ((*f)->key, want.key) << "a JPEG frame always reads as a key frame";
    EXPECT_EQ((*f)->data, frame_of(want.n, 0, 0, false, false).data);
  }
  auto end = run_task(read_frame(in));
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

TEST(Frame, ReaderRangeAndEnds) {
  for (std::size_t n = 0; n <= 3; ++n) {
    auto r = read_one(Bytes(n, 0));
    ASSERT_TRUE(r) << n;
    EXPECT_FALSE(*r) << "an end inside the length is the end of the frames";
  }
  EXPECT_EQ(error_of(read_one(Builder().u32(4).u32(0).b)), "кадр неправильного размера: 4");
  EXPECT_EQ(error_of(read_one(Builder().u32(12582913).u32(0).b)), "кадр неправильного размера: 12582913");
  EXPECT_EQ(error_of(read_one(Builder().u32(0xFFFFFFFF).b)), "кадр неправильного размера: 4294967295");

  Builder largest;
  largest.u32(12582912).u16(10).u16(10).raw(std::string(12582908, 'j'));
  auto big = read_one(largest.b);
  ASSERT_TRUE(big && *big);
  EXPECT_EQ((*big)->data.size(), 12582908u);

  for (const Bytes& cut : {Builder().u32(10).b, Builder().u32(10).u16(1).b, Builder().u32(10).u32(0).raw("abc").b}) {
    auto r = read_one(cut);
    ASSERT_FALSE(r) << cut.size();
    EXPECT_TRUE(r.error().is(zavc::core::StreamError::UnexpectedEnd));
  }
}

TEST(Frame, WriterRefusesWhatTheReaderRefuses) {
  struct Case {
    EncodedFrame frame;
    std::string error;
  };
  std::vector<Case> cases;
  cases.push_back({frame_of(1, 0x8000, 10, true, true), "кадр слишком большой"});
  cases.push_back({frame_of(1, 10, 0x8000, false, false), "кадр слишком большой"});
  cases.push_back({frame_of(0, 10, 10, true, true), "кадр неправильного размера: 4"});
  cases.push_back({frame_of(k_max_frame_payload + 1, 10, 10, true, true), "кадр неправильного размера: 12582913"});
  for (const Case& c : cases) {
    MemorySendStream out;
    EXPECT_EQ(error_of(run_task(write_frame(out, c.frame))), c.error);
    EXPECT_TRUE(out.bytes().empty()) << "nothing is written";
  }
  MemorySendStream out;
  EXPECT_TRUE(run_task(write_frame(out, frame_of(k_max_frame_payload, 10, 10, true, true))));
  EXPECT_EQ(out.bytes().size(), 8 + k_max_frame_payload);
}

TEST(Frame, ReadsResumeAcrossSuspensions) {
  zavc::core::Runtime rt(2);
  auto [tx, rx] = zavc::core::Pipe::make(5);
  auto writer = [](zavc::core::SendStream& s) -> zavc::core::Task<zavc::Result<void>> {
    for (std::uint16_t i = 1; i <= 30; ++i) {
      if (auto r = co_await write_frame(s, frame_of(i * 7, i, i, i % 2 == 0, true)); !r) co_return r;
    }
    co_return s.finish();
  };
  auto reader = [](zavc::core::RecvStream& s) -> zavc::core::Task<zavc::Result<int>> {
    int n = 0;
    for (;;) {
      auto f = co_await read_frame(s);
      if (!f) co_return std::unexpected(std::move(f).error());
      if (!*f) co_return n;
      ++n;
      if ((*f)->width != n || (*f)->data != frame_of(n * 7, 0, 0, false, false).data)
        co_return zavc::fail("кадр испорчен");
    }
  };
  auto wf = zavc::core::spawn_future(rt.executor(), writer(*tx));
  auto got = zavc::core::spawn_future(rt.executor(), reader(*rx)).get();
  ASSERT_TRUE(wf.get());
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, 30);
}
