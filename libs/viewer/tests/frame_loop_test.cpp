// The frame loop against a scripted host on loopback: decoding, counting,
// acknowledgements, key-frame requests, item streams and the "video" close.
#include <gtest/gtest.h>

#include <mutex>

#include "zavc/viewer/frame_loop.hpp"
#include "loopback.hpp"

namespace zavc::viewer {
namespace {

using namespace testing;

struct Seen {
  std::size_t width = 0, height = 0;
  bool h264 = false;
  std::array<std::uint8_t, 3> first_pixel{};
};

class FrameLoopTest : public LoopbackTest {
 protected:
  // Starts the frame loop on the viewer's side of `o` with capability word `caps`.
  std::future<void> start_loop(Opened& o, std::uint16_t caps, bool ack = true, ItemAcceptor items = {}) {
    auto [tx, rx] = MsgQueue::make();
    rx_ = std::move(rx);
    auto host_caps = std::make_shared<HostCaps>();
    host_caps->store(caps);
    FrameLoopSetup s;
    s.conn = o.viewer.conn;
    s.link = PeerLink(std::move(tx), host_caps);
    s.counters = counters_;
    s.sink = [this](DecodedFrame&& f) {
      std::lock_guard lock(mutex_);
      const std::uint32_t px = f.rgb32.at(0);
      seen_.push_back(
          {f.width,
           f.height,
           f.h264,
           {static_cast<std::uint8_t>(px >> 16), static_cast<std::uint8_t>(px >> 8), static_cast<std::uint8_t>(px)}});
    };
    s.items = std::move(items);
    s.ack = ack;
    s.clock = &clock_;
    return start(frame_loop(std::move(s)));
  }

  // Starts the loop and has the host open the frame stream.
  p2p::SendStream begin(Opened& o, std::uint16_t caps = 0x005, bool ack = true) {
    loop_ = start_loop(o, caps, ack);
    auto s = run(open_uni(o.host.conn));
    EXPECT_TRUE(s);
    return s ? std::move(*s) : p2p::SendStream{};
  }
  void end_by_host(Opened& o) {
    o.host.conn.close(wire::code(wire::CloseCode::EndedByHost), "ended by host");
    EXPECT_TRUE(finished(loop_));
  }

  std::size_t seen_count() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }
  // Collects what the loop queued so far.
  void collect() {
    for (auto& m : drain(rx_)) sent_.push_back(std::move(m));
  }
  std::vector<std::uint32_t> acks() {
    collect();
    std::vector<std::uint32_t> out;
    for (const auto& m : sent_)
      if (auto* a = std::get_if<wire::vm::FrameAck>(&m)) out.push_back(a->frames);
    return out;
  }
  std::size_t key_requests() {
    collect();
    std::size_t n = 0;
    for (const auto& m : sent_) n += std::holds_alternative<wire::vm::KeyFrameRequest>(m);
    return n;
  }
  // Writes one frame and waits until the loop has finished with it.
  void send_and_wait(p2p::SendStream& s, wire::EncodedFrame f) {
    const auto before = counters_->frames_received.load();
    ASSERT_TRUE(run(write_frames(s, {std::move(f)})));
    // The acknowledgement is pushed after the key-frame decision.
    ASSERT_TRUE(zavc::test::wait_until([&] { return acks().size() == before + 1; }));
  }

  std::future<void> loop_;
  std::shared_ptr<RecvCounters> counters_ = std::make_shared<RecvCounters>();
  MsgQueue::Receiver rx_;
  std::vector<wire::ViewerMsg> sent_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

TEST_F(FrameLoopTest, JpegThenH264FramesAreDecodedCountedAndAcknowledged) {
  Opened o = open();
  auto stream = begin(o);
  auto frames = std::vector<wire::EncodedFrame>{jpeg_frame(64, 48), jpeg_frame(64, 48)};
  for (auto& f : h264_frames(64, 48, 2)) frames.push_back(std::move(f));
  std::uint64_t bytes = 0;
  for (const auto& f : frames) bytes += f.data.size() + 8;

  ASSERT_TRUE(run(write_frames(stream, std::move(frames))));
  ASSERT_TRUE(zavc::test::wait_until([&] { return seen_count() == 5 && acks().size() == 5; }));

  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < seen_.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(seen_[i].h264, i >= 2);
      EXPECT_EQ(seen_[i].width, 64u);
      EXPECT_EQ(seen_[i].height, 48u);
    }
    // The top-left block of the pattern is light red with no green or blue.
    EXPECT_NEAR(seen_[0].first_pixel[0], 230, 12);
    EXPECT_NEAR(seen_[2].first_pixel[0], 230, 12);
    EXPECT_LT(seen_[2].first_pixel[1], 30);
  }
  EXPECT_EQ(counters_->frames_received.load(), 5u);
  EXPECT_EQ(counters_->bytes_received.load(), bytes);
  EXPECT_EQ(acks(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(key_requests(), 0u);

  end_by_host(o);
}

TEST_F(FrameLoopTest, FailedFramesAreCountedAndAcknowledgedAndOnlyH264AsksForAKeyFrame) {
  Opened o = open();
  auto stream = begin(o);

  // A 1000-byte payload that is no JPEG.
  send_and_wait(stream, wire::EncodedFrame{std::vector<std::uint8_t>(1000, 0x5A), 64, 48, false, true});
  EXPECT_EQ(counters_->frames_received.load(), 1u);
  EXPECT_EQ(counters_->bytes_received.load(), 1008u);
  EXPECT_EQ(key_requests(), 0u);

  send_and_wait(stream, broken_h264());
  EXPECT_EQ(key_requests(), 1u);
  EXPECT_EQ(acks(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(seen_count(), 0u);

  end_by_host(o);
}

TEST_F(FrameLoopTest, KeyFramesAreAskedForAtMostOncePerSecond) {
  Opened o = open();
  auto stream = begin(o);

  struct Step {
    std::chrono::milliseconds after;  // clock moved before the frame
    std::size_t requests;             // requests sent so far
  };
  const Step steps[] = {
      {0ms, 1},     // the first failure asks
      {400ms, 1},   // 0.4 s later: too soon
      {600ms, 1},   // exactly 1 s after the request: still too soon
      {200ms, 2},   // 1.2 s after it: asks again
      {1000ms, 2},  // exactly 1 s again
      {1ms, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.after.count());
    clock_.advance(s.after);
    send_and_wait(stream, broken_h264());
    EXPECT_EQ(key_requests(), s.requests);
  }
  end_by_host(o);
}

TEST_F(FrameLoopTest, NoAcknowledgementsWithoutTheHostBitOrWithTheSwitchOff) {
  struct Case {
    const char* name;
    std::uint16_t caps;
    bool ack;
  };
  for (const Case& c : {Case{"host without bit 2", 0x001, true}, Case{"ZAVC_NO_ACK", 0x3FF, false}}) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    Opened o = open();
    auto stream = begin(o, c.caps, c.ack);
    ASSERT_TRUE(run(write_frames(stream, {jpeg_frame(32, 32), broken_h264(), jpeg_frame(32, 32)})));
    ASSERT_TRUE(zavc::test::wait_until([&] { return seen_count() == 2 && key_requests() == 1; }));
    EXPECT_TRUE(acks().empty());
    end_by_host(o);
    std::lock_guard lock(mutex_);
    seen_.clear();
  }
}

TEST_F(FrameLoopTest, ItemStreamWhoseDataArrivesFirstGoesToTheAcceptor) {
  Opened o = open();
  struct Handed {
    std::mutex mutex;
    std::vector<std::int64_t> ids;
    std::vector<std::uint8_t> bytes;
  };
  auto handed = std::make_shared<Handed>();
  // Reads every item stream to its end.
  ItemAcceptor items = [handed](p2p::Connection conn) {
    return [](p2p::Connection c, std::shared_ptr<Handed> h) -> Task<void> {
      for (;;) {
        auto s = co_await c.accept_uni();
        if (!s) co_return;
        auto bytes = co_await core::read_to_end(*s, 1 << 16);
        std::lock_guard lock(h->mutex);
        h->ids.push_back(s->id());
        if (bytes) h->bytes = *bytes;
      }
    }(std::move(conn), handed);
  };
  loop_ = start_loop(o, 0x005, true, std::move(items));

  auto frame_stream = run(open_uni(o.host.conn));
  auto item_stream = run(open_uni(o.host.conn));
  ASSERT_TRUE(frame_stream && item_stream);
  EXPECT_EQ(frame_stream->id(), k_frame_stream_id);
  // The item's bytes reach the viewer before any byte of the frame stream.
  const std::vector<std::uint8_t> item = {'Z', 'L', 'F', '1', 0, 0, 0, 1, 0, 1, 'a', 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(run(write_bytes(*item_stream, item)));
  ASSERT_TRUE(item_stream->finish());
  ASSERT_TRUE(zavc::test::wait_until([&] {
    std::lock_guard lock(handed->mutex);
    return !handed->ids.empty();
  }));
  ASSERT_TRUE(run(write_frames(*frame_stream, {jpeg_frame(32, 32)})));
  ASSERT_TRUE(zavc::test::wait_until([&] { return seen_count() == 1; }));
  {
    std::lock_guard lock(handed->mutex);
    EXPECT_EQ(handed->ids, (std::vector<std::int64_t>{7}));
    EXPECT_EQ(handed->bytes, item);
  }
  end_by_host(o);
}

TEST_F(FrameLoopTest, EndOfTheFrameStreamClosesWithVideoAfterTheGrace) {
  Opened o = open();
  auto stream = begin(o);
  ASSERT_TRUE(run(write_frames(stream, {jpeg_frame(32, 32)})));
  ASSERT_TRUE(stream.finish());
  ASSERT_TRUE(zavc::test::wait_until([&] { return clock_.sleepers() == 1; }));
  clock_.advance(799ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(o.host.conn.close_reason());
  clock_.advance(1ms);
  auto reason = run(closed_of(o.host.conn));
  EXPECT_EQ(reason.kind, p2p::CloseKind::Application);
  EXPECT_EQ(reason.code, wire::code(wire::CloseCode::Bye));
  EXPECT_EQ(reason.reason, "video");
  EXPECT_TRUE(finished(loop_));
}

TEST_F(FrameLoopTest, HostClosingRightAfterTheFrameStreamGetsNoVideoClose) {
  Opened o = open();
  auto stream = begin(o);
  ASSERT_TRUE(run(write_frames(stream, {jpeg_frame(32, 32)})));
  ASSERT_TRUE(stream.finish());
  ASSERT_TRUE(zavc::test::wait_until([&] { return seen_count() == 1; }));
  o.host.conn.close(wire::code(wire::CloseCode::EndedByHost), "ended by host");
  // The loop ends without the clock moving: nothing waits for the grace.
  EXPECT_TRUE(finished(loop_));
  auto reason = run(closed_of(o.viewer.conn));
  EXPECT_EQ(reason.kind, p2p::CloseKind::Application);
  EXPECT_EQ(reason.code, wire::code(wire::CloseCode::EndedByHost));
}

TEST_F(FrameLoopTest, AFrameStreamThatIsNoFrameStreamEndsTheLoop) {
  Opened o = open();
  auto stream = begin(o);
  // An item header read as a record length: far out of range.
  ASSERT_TRUE(run(write_bytes(stream, {'Z', 'L', 'F', '1', 0, 0, 0, 1})));
  ASSERT_TRUE(zavc::test::wait_until([&] { return clock_.sleepers() == 1; }));
  EXPECT_EQ(counters_->frames_received.load(), 0u);
  clock_.advance(800ms);
  auto reason = run(closed_of(o.host.conn));
  EXPECT_EQ(reason.reason, "video");
  EXPECT_TRUE(finished(loop_));
}

TEST(PictureSlot, APicturePutWhileARedrawIsPendingReplacesTheWaitingOne) {
  PictureSlot<int> slot;
  EXPECT_TRUE(slot.put(1, true));  // the first put asks for a redraw
  for (int i = 2; i <= 5; ++i) EXPECT_FALSE(slot.put(i, i % 2 == 0));
  auto got = slot.take();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, 5);
  EXPECT_FALSE(got->second);
  EXPECT_FALSE(slot.take());
  EXPECT_TRUE(slot.put(6, true));  // after a take the next put asks again
}

TEST(FrameTally, KeepsTheNewestPictureAsRgbWordsAndCountsFrom1) {
  auto tally = std::make_shared<FrameTally>();
  auto sink = tally_sink(tally);
  sink(DecodedFrame{{0xff010203, 0xfffafbfc}, 2, 1, true});
  sink(DecodedFrame{{0xff123456}, 1, 1, false});
  auto pic = tally->newest();
  ASSERT_TRUE(pic);
  EXPECT_EQ(tally->frames.load(), 2u);
  EXPECT_EQ(pic->number, 2u);
  EXPECT_EQ(pic->pixels, (std::vector<std::uint32_t>{0x123456}));
}

}  // namespace
}  // namespace zavc::viewer
