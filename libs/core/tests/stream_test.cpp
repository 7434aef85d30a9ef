/*
 * Checks reading and writing of byte streams at their ends. Memory streams show how an exact read
 * tells a clean end from one inside the buffer, and a pipe shows that a writer waits for room,
 * finishes, or is stopped when its receiver goes.
 */
#include <gtest/gtest.h>

#include "zavc/core/stream.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc::core;
using zavc::Result;
using zavc::test::run_task;

namespace {
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(Stream, ReadExactAndCleanEnds) {
  MemoryRecvStream s(bytes("abcdef"));
  std::uint8_t buf[4];
  ASSERT_TRUE(run_task(read_exact(s, buf)));
  EXPECT_EQ(std::string(buf, buf + 4), "abcd");
  // Two of the six bytes are left for a buffer of four, so the read fails.
  auto partial = run_task(read_exact(s, buf));
  ASSERT_FALSE(partial);
  EXPECT_TRUE(partial.error().is(StreamError::UnexpectedEnd));

  MemoryRecvStream empty(bytes(""));
  // This is a successful result holding false: the end came before any byte.
  EXPECT_EQ(run_task(read_exact_or_end(empty, buf)), false);
  MemoryRecvStream two(bytes("ab"));
  EXPECT_FALSE(run_task(read_exact_or_end(two, buf)));  // an end inside is an error
  MemoryRecvStream two_again(bytes("ab"));
  // With the last argument true, an end inside the buffer also counts as false and not as an
  // error.
  EXPECT_EQ(run_task(read_exact_or_end(two_again, buf, true)), false);
}

TEST(Stream, PipeBackPressureFinishAndReset) {
  Runtime rt(2);
  auto [tx, rx] = Pipe::make(16);
  std::vector<std::uint8_t> data(100000);
  // Multiplying by 7 runs through all 256 byte values before repeating, so lost or swapped bytes
  // show up.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  auto writer = [](SendStream& tx, std::vector<std::uint8_t>& data) -> Task<Result<void>> {
    auto r = co_await tx.write_all(data);
    if (r) r = tx.finish();
    co_return r;
  };
  // The writer runs as its own task because 100,000 bytes cannot fit into a pipe of 16 until
  // someone reads.
  auto wf = spawn_future(rt.executor(), writer(*tx, data));
  auto got = spawn_future(rt.executor(), read_to_end(*rx, 1 << 20)).get();
  ASSERT_TRUE(wf.get());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, data);

  auto [tx2, rx2] = Pipe::make();
  auto w2 = run_task(tx2->write_all(as_bytes("xy")));
  ASSERT_TRUE(w2);
  rx2.reset();  // receiver gone: the sender is stopped
  auto w3 = run_task(tx2->write_all(as_bytes("z")));
  ASSERT_FALSE(w3);
  EXPECT_TRUE(w3.error().is(StreamError::Stopped));
}
