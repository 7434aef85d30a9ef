// The console viewer's wait for pictures, in virtual time: each poll moves
// a manual clock by 50 ms and may deliver a picture.
#include <gtest/gtest.h>

#include "console/viewer.hpp"

namespace zavc::console {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  Result<void> result;
  core::Duration waited;
};

// Stores the picture the sink would have made as the `number`th.
void store(viewer::FrameTally& tally, std::uint64_t number) {
  auto pic = std::make_shared<viewer::ConsolePicture>();
  pic->width = 4;
  pic->height = 3;
  pic->pixels.resize(12);
  pic->number = number;
  std::lock_guard lock(tally.mutex);
  tally.picture = std::move(pic);
}

// arrivals: when each picture arrives, from the start; close_at: when the
// connection ends; counted_early: the sink's counter runs this far ahead of
// the stored pictures (a picture counted but not stored yet).
Outcome wait(std::size_t target, std::vector<core::Duration> arrivals, std::optional<core::Duration> close_at = {},
             std::optional<core::Duration> stop_at = {}, std::uint64_t counted_early = 0) {
  core::ManualClock clock;
  viewer::FrameTally tally;
  std::atomic<bool> live{true};
  const auto start = clock.now();
  auto deliver = [&] {
    const auto t = clock.now() - start;
    std::uint64_t due = 0;
    for (auto a : arrivals) due += a <= t ? 1 : 0;
    if (due > 0 && (!tally.newest() || tally.newest()->number != due)) store(tally, due);
    tally.frames.store(due + counted_early);
    if (close_at && t >= *close_at) live.store(false);
  };
  deliver();
  auto nap = [&] {
    clock.advance(k_frame_poll);
    deliver();
  };
  auto stopped = [&] { return stop_at && clock.now() - start >= *stop_at; };
  auto r = wait_for_frames(tally, live, target, clock, nap, stopped);
  return {std::move(r), clock.now() - start};
}

TEST(ConsoleFrameWait, EndsWithTheTargetASilenceOrTheClose) {
  // Four pictures, then nothing: 30 s after the fourth, not after the start.
  auto stalled = wait(5, {1s, 2s, 3s, 4s});
  ASSERT_FALSE(stalled.result);
  EXPECT_EQ(stalled.result.error().text(), "кадры не пришли");
  EXPECT_EQ(stalled.waited, 34s);

  // A picture every 20 s never runs into the silence limit.
  auto slow = wait(5, {20s, 40s, 60s, 80s, 100s});
  EXPECT_TRUE(slow.result);
  EXPECT_EQ(slow.waited, 100s);

  // Nothing at all: 30 s from the start.
  auto none = wait(5, {});
  ASSERT_FALSE(none.result);
  EXPECT_EQ(none.waited, 30s);

  // The host closes first.
  auto closed = wait(5, {1s, 2s}, 5s);
  ASSERT_FALSE(closed.result);
  EXPECT_EQ(closed.result.error().text(), "сессия закрылась");
  EXPECT_EQ(closed.waited, 5s);

  // The user quits: the wait ends at the next poll, without an error.
  auto quit = wait(5, {1s}, std::nullopt, 2s);
  EXPECT_TRUE(quit.result);
  EXPECT_EQ(quit.waited, 2s);

  // The counter reached the target before the last picture was stored: the
  // wait goes on until the picture is there to be shown.
  auto counted = wait(3, {1s, 2s, 3s}, std::nullopt, std::nullopt, 1);
  EXPECT_TRUE(counted.result);
  EXPECT_EQ(counted.waited, 3s);
  auto one = wait(1, {5s}, std::nullopt, std::nullopt, 1);
  EXPECT_TRUE(one.result);
  EXPECT_EQ(one.waited, 5s);

  // A target of 0 is met at once, even on a closed session.
  auto zero = wait(0, {}, 0s);
  EXPECT_TRUE(zero.result);
  EXPECT_EQ(zero.waited, 0s);
}

TEST(ConsoleFrameWait, TheCloseSaysWhoEndedTheSession) {
  auto reason = [](p2p::CloseKind kind, std::uint64_t code) {
    p2p::CloseReason r;
    r.kind = kind;
    r.code = code;
    return std::optional<p2p::CloseReason>(r);
  };
  EXPECT_EQ(close_text(reason(p2p::CloseKind::Application, 10)), "хост завершил сессию");
  EXPECT_EQ(close_text(reason(p2p::CloseKind::Application, 0)), "хост завершил сессию");
  EXPECT_EQ(close_text(reason(p2p::CloseKind::TimedOut, 0)), "связь с компьютером потеряна");
  EXPECT_EQ(close_text(reason(p2p::CloseKind::LocallyClosed, 0)), "сессия закрылась");
  EXPECT_EQ(close_text(std::nullopt), "сессия закрылась");
}

}  // namespace
}  // namespace zavc::console
