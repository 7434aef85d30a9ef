// A whole viewer session against a scripted host on loopback: the tasks
// that start_session spawns, the capability exchange, input, the close
// notice and the end with "bye".
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "zavc/viewer/frame_loop.hpp"
#include "zavc/viewer/host_messages.hpp"
#include "zavc/viewer/session.hpp"
#include "loopback.hpp"

namespace zavc::viewer {
namespace {

using namespace testing;

// Reads the viewer's messages until the control stream or the connection ends.
struct HostInbox {
  std::mutex mutex;
  std::vector<wire::ViewerMsg> msgs;
  bool ended = false;

  std::vector<wire::ViewerMsg> snapshot() {
    std::lock_guard lock(mutex);
    return msgs;
  }
};

Task<void> read_viewer(p2p::RecvStream recv, std::shared_ptr<HostInbox> inbox) {
  for (;;) {
    auto m = co_await wire::read_viewer_msg(recv);
    std::lock_guard lock(inbox->mutex);
    if (!m || !*m) {
      inbox->ended = true;
      co_return;
    }
    inbox->msgs.push_back(std::move(**m));
  }
}

template <class M>
std::vector<M> of_kind(const std::vector<wire::ViewerMsg>& msgs) {
  std::vector<M> out;
  for (const auto& m : msgs)
    if (auto* x = std::get_if<M>(&m)) out.push_back(*x);
  return out;
}

class SessionTest : public LoopbackTest {
 protected:
  RunningSession start_viewer(Opened& o, bool input = true) {
    SessionSetup setup;
    setup.frames = tally_sink(tally_);
    setup.events = queue_sink(events_);
    setup.input_enabled = input;
    setup.ack = true;
    setup.clock = &clock_;
    RunningSession s = start_session(rt_.executor(), std::move(o.viewer), std::move(setup));
    sessions_.push_back(s);
    return s;
  }
  // Every session's tasks end before the runtime goes: they hold the shared
  // records, so those are released once the tasks are gone.
  void TearDown() override {
    std::vector<std::shared_ptr<const void>> held;
    for (auto& s : sessions_) {
      s.conn.close(wire::code(wire::CloseCode::Bye), "test");
      held.insert(held.end(), {s.live, s.input_enabled, s.call, s.counters, s.link.host_caps()});
    }
    sessions_.clear();  // the owner's links: the send loops end
    EXPECT_TRUE(zavc::test::wait_until([&] {
      return std::all_of(held.begin(), held.end(), [](const auto& p) { return p.use_count() == 1; }) &&
             std::all_of(inboxes_.begin(), inboxes_.end(), [](const auto& in) {
               std::lock_guard lock(in->mutex);
               return in->ended;
             });
    }));
  }
  std::shared_ptr<HostInbox> host_reads(Opened& o) {
    auto inbox = std::make_shared<HostInbox>();
    core::spawn(rt_.executor(), read_viewer(std::move(o.host.control_recv), inbox));
    inboxes_.push_back(inbox);
    return inbox;
  }
  std::vector<ViewerEvent> events() {
    std::vector<ViewerEvent> out;
    while (auto e = events_->try_pop()) out.push_back(std::move(*e));
    return out;
  }

  std::vector<RunningSession> sessions_;
  std::vector<std::shared_ptr<HostInbox>> inboxes_;
  std::shared_ptr<FrameTally> tally_ = std::make_shared<FrameTally>();
  std::shared_ptr<core::MpscQueue<ViewerEvent>> events_ = std::make_shared<core::MpscQueue<ViewerEvent>>();
};

wire::hm::SessionInfo full_info() {
  wire::hm::SessionInfo info;
  info.flags = 0xF8;
  info.more_flags = 0x07;
  info.monitors.push_back({1920, 1080, true, "Экран 1"});
  return info;
}

TEST_F(SessionTest, HostGetsCapabilitiesOnceAcknowledgementsAndTheViewerShowsFrames) {
  for (bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg ? "--jpeg" : "H.264");
    set_jpeg_only(jpeg);
    tally_ = std::make_shared<FrameTally>();
    events_ = std::make_shared<core::MpscQueue<ViewerEvent>>();
    Opened o = open();
    auto inbox = host_reads(o);
    RunningSession s = start_viewer(o);

    ASSERT_TRUE(run(write_host_msg(o.host.control_send, full_info())));
    ASSERT_TRUE(zavc::test::wait_until([&] { return s.link.caps() == 0x1FF; }));
    ASSERT_TRUE(run(write_host_msg(o.host.control_send, wire::hm::FeatureLevel{3})));
    ASSERT_TRUE(zavc::test::wait_until([&] { return s.link.caps() == 0x3FF; }));
    ASSERT_TRUE(run(write_host_msg(o.host.control_send, full_info())));

    auto frames = run(open_uni(o.host.conn));
    ASSERT_TRUE(frames);
    ASSERT_TRUE(run(write_frames(*frames, h264_frames(64, 48, 2))));
    ASSERT_TRUE(zavc::test::wait_until([&] { return of_kind<wire::vm::FrameAck>(inbox->snapshot()).size() == 3; }));
    EXPECT_EQ(tally_->frames.load(), 3u);
    EXPECT_EQ(s.counters->frames_received.load(), 3u);

    auto caps = of_kind<wire::vm::ViewerCaps>(inbox->snapshot());
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0].bits, jpeg ? 0x56 : 0x57);

    ASSERT_TRUE(zavc::test::wait_until([&] { return events_->size() == 3; }));
    auto got = events();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].index(), 0u);
    EXPECT_EQ(std::get<wire::hm::SessionInfo>(got[0]).monitors.at(0).name, "Экран 1");
    EXPECT_EQ(got[1].index(), 12u);

    o.host.conn.close(wire::code(wire::CloseCode::EndedByHost), "ended by host");
    ASSERT_TRUE(zavc::test::wait_until([&] { return !s.live->load(); }));
  }
  set_jpeg_only(false);
}

TEST_F(SessionTest, OwnerMessagesPassTheGateAndInputOnlyWhileEnabled) {
  Opened o = open();
  auto inbox = host_reads(o);
  RunningSession s = start_viewer(o);

  s.link.send(wire::vm::Chat{"до сведений о хосте"});  // dropped: word 0
  s.link.send(wire::vm::Key{0x41, true});
  ASSERT_TRUE(run(write_host_msg(o.host.control_send, full_info())));
  ASSERT_TRUE(zavc::test::wait_until([&] { return s.link.caps() == 0x1FF; }));
  // The send loop reads the switch when it writes, not when a record is
  // queued, and the word is set before ViewerCaps is queued: both are on the
  // wire before the test goes on.
  ASSERT_TRUE(zavc::test::wait_until([&] { return inbox->snapshot().size() == 2; }));
  s.link.send(wire::vm::Chat{"привет"});
  s.link.send(wire::vm::AdminRequest{});  // dropped: no FeatureLevel yet
  s.input_enabled->store(false);
  s.link.send(wire::vm::MouseMove{10, 20});
  s.link.send(wire::vm::RequestControl{});
  ASSERT_TRUE(zavc::test::wait_until([&] { return of_kind<wire::vm::RequestControl>(inbox->snapshot()).size() == 1; }));

  auto msgs = inbox->snapshot();
  std::vector<std::uint8_t> tags;
  for (const auto& m : msgs) tags.push_back(wire::viewer_msg_tag(m));
  // Key, ViewerCaps, Chat, RequestControl; the move was dropped with input off.
  EXPECT_EQ(tags, (std::vector<std::uint8_t>{4, 10, 9, 23}));
  EXPECT_EQ(of_kind<wire::vm::Chat>(msgs).at(0).text, "привет");
}

TEST_F(SessionTest, DisconnectReleasesKeysBeforeClosingWithBye) {
  Opened o = open();
  auto inbox = host_reads(o);
  RunningSession s = start_viewer(o);
  s.link.send(wire::vm::Key{0x10, true});

  disconnect(s);
  EXPECT_FALSE(s.live->load());
  // Nothing closes before the delay has passed (the path log sleeps too).
  ASSERT_TRUE(zavc::test::wait_until([&] { return of_kind<wire::vm::ReleaseKeys>(inbox->snapshot()).size() == 1; }));
  ASSERT_TRUE(zavc::test::wait_until([&] { return clock_.sleepers() >= 2; }));
  EXPECT_FALSE(o.host.conn.close_reason());
  clock_.advance(k_bye_delay);

  auto reason = run(closed_of(o.host.conn));
  EXPECT_EQ(reason.kind, p2p::CloseKind::Application);
  EXPECT_EQ(reason.code, wire::code(wire::CloseCode::Bye));
  EXPECT_EQ(reason.reason, "bye");
  auto msgs = inbox->snapshot();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(wire::viewer_msg_tag(msgs[1]), 5);

  // This side closed: the close notice has no text.
  ASSERT_TRUE(zavc::test::wait_until([&] { return events_->size() >= 1; }));
  auto got = events();
  ASSERT_EQ(got.back().index(), 17u);
  EXPECT_FALSE(std::get<Closed>(got.back()).text);
}

// The owner's end: the bye goes out and every task of the session has ended
// when it returns, the owner's helpers too, though their queue's sender is
// still held and the time limit is minutes away.
TEST_F(SessionTest, EndingTheSessionLeavesNoTaskBehind) {
  Opened o = open();
  auto inbox = host_reads(o);
  RunningSession s = start_viewer(o);
  auto [in_tx, in_rx] = MsgQueue::make();
  ASSERT_TRUE(s.tasks->spawn(rt_.executor(), forward_messages(std::move(in_rx), s.link)));
  ASSERT_TRUE(s.tasks->spawn(rt_.executor(), stop_after(clock_, std::chrono::minutes(10), s.live)));
  EXPECT_EQ(s.tasks->size(), 8u);  // the session's six and the two helpers

  auto ended = std::async(std::launch::async, [&] { return end_session_blocking(s, std::chrono::seconds(10)); });
  ASSERT_TRUE(zavc::test::wait_until([&] { return of_kind<wire::vm::ReleaseKeys>(inbox->snapshot()).size() == 1; }));
  // The bye's delay, the time limit and the path log.
  ASSERT_TRUE(zavc::test::wait_until([&] { return clock_.sleepers() >= 3; }));
  clock_.advance(k_bye_delay);
  EXPECT_TRUE(ended.get());
  EXPECT_EQ(s.tasks->size(), 0u);
  EXPECT_EQ(run(closed_of(o.host.conn)).reason, "bye");
  // Nothing joins a session that has ended.
  EXPECT_FALSE(s.tasks->spawn(rt_.executor(), stop_after(clock_, std::chrono::seconds(1), s.live)));
}

TEST_F(SessionTest, CloseNoticeTellsTheHostsReason) {
  struct Case {
    std::uint64_t code;
    const char* text;
  };
  for (const Case& c : {Case{10, "Сеанс разорван на том компьютере."}, Case{11, "Звонок завершён."},
                        Case{12, "Сеанс завершён на том компьютере."}}) {
    SCOPED_TRACE(c.code);
    events_ = std::make_shared<core::MpscQueue<ViewerEvent>>();
    Opened o = open();
    RunningSession s = start_viewer(o);
    o.host.conn.close(c.code, "x");
    ASSERT_TRUE(zavc::test::wait_until([&] { return !s.live->load() && events_->size() == 1; }));
    auto got = events();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].index(), 17u);
    EXPECT_EQ(std::get<Closed>(got[0]).text, std::optional<std::string>(c.text));
  }
}

TEST_F(SessionTest, ForwardingEndsWithItsLastSenderAndTheTimeLimitEndsTheRun) {
  Opened o = open();
  auto inbox = host_reads(o);
  RunningSession s = start_viewer(o);
  ASSERT_TRUE(run(write_host_msg(o.host.control_send, full_info())));
  ASSERT_TRUE(zavc::test::wait_until([&] { return s.link.caps() == 0x1FF; }));

  auto [in_tx, in_rx] = MsgQueue::make();
  auto forwarding = start(forward_messages(std::move(in_rx), s.link));
  auto limit = start(stop_after(clock_, std::chrono::seconds(5), s.live));
  in_tx.push(wire::vm::SelectMonitor{1});
  in_tx.push(wire::vm::AdminLeave{});  // the host has no bit 9: dropped
  in_tx.push(wire::vm::SetQuality{2});
  in_tx = {};
  EXPECT_TRUE(finished(forwarding));
  ASSERT_TRUE(zavc::test::wait_until([&] { return of_kind<wire::vm::SetQuality>(inbox->snapshot()).size() == 1; }));
  auto msgs = inbox->snapshot();
  std::vector<std::uint8_t> tags;
  for (const auto& m : msgs) tags.push_back(wire::viewer_msg_tag(m));
  EXPECT_EQ(tags, (std::vector<std::uint8_t>{10, 7, 8}));

  // The time limit and the path log.
  ASSERT_TRUE(zavc::test::wait_until([&] { return clock_.sleepers() >= 2; }));
  clock_.advance(std::chrono::milliseconds(4999));
  EXPECT_TRUE(s.live->load());
  clock_.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(finished(limit));
  EXPECT_FALSE(s.live->load());
}

}  // namespace
}  // namespace zavc::viewer
