// The host-message loop over recorded control-stream bytes: the capability
// word, the one ViewerCaps, the call state hand-over and the owner's events.
#include <gtest/gtest.h>

#include "zavc/viewer/host_messages.hpp"
#include "zavc/viewer/session_tasks.hpp"
#include "zavc/p2p/route.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::viewer {
namespace {

struct FakeMedia final : CallMedia {
  std::vector<CallSnapshot> applied;
  std::vector<std::vector<wire::CallPeer>> rosters;
  std::vector<std::vector<std::string>> name_lists;
  void apply(const CallSnapshot& s) override { applied.push_back(s); }
  void datagram(std::span<const std::uint8_t>, const CallSnapshot&) override {}
  void roster(std::vector<wire::CallPeer> p) override { rosters.push_back(std::move(p)); }
  void names(std::vector<std::string> n) override { name_lists.push_back(std::move(n)); }
};

struct Run {
  std::vector<ViewerEvent> events;
  std::vector<wire::ViewerMsg> queued;
  std::vector<std::uint16_t> caps_after;  // the word after each event
};

std::vector<std::uint8_t> bytes_of(const std::vector<wire::HostMsg>& msgs) {
  std::vector<std::uint8_t> out;
  for (const auto& m : msgs) EXPECT_TRUE(wire::encode_host_msg(m, out));
  return out;
}

Run run_loop(std::vector<std::uint8_t> bytes, std::shared_ptr<ViewerCallState> call = {}) {
  auto [tx, rx] = MsgQueue::make();
  auto caps = std::make_shared<HostCaps>();
  auto out = std::make_shared<Run>();
  HostMessageSetup s;
  s.recv = std::make_unique<core::MemoryRecvStream>(std::move(bytes));
  s.link = PeerLink(std::move(tx), caps);
  s.call = std::move(call);
  s.sink = [out, caps](ViewerEvent e) {
    out->events.push_back(std::move(e));
    out->caps_after.push_back(caps->load());
  };
  zavc::test::run_task(host_message_loop(std::move(s)));
  rx.take_ready(out->queued);
  return std::move(*out);
}

wire::hm::SessionInfo info(std::uint8_t flags, std::uint8_t more) {
  wire::hm::SessionInfo i;
  i.flags = flags;
  i.more_flags = more;
  return i;
}

std::vector<std::uint8_t> caps_sent(const Run& r) {
  std::vector<std::uint8_t> out;
  for (const auto& m : r.queued)
    if (auto* c = std::get_if<wire::vm::ViewerCaps>(&m)) out.push_back(c->bits);
  return out;
}

TEST(HostMessageLoop, SessionInfoSetsTheWordAndViewerCapsGoesOnce) {
  auto r = run_loop(bytes_of({info(0x08, 0), info(0xF8, 0x07), wire::hm::FeatureLevel{1}, info(0x00, 0),
                              info(0xF8, 0x07), wire::hm::FeatureLevel{0}}));
  EXPECT_EQ(r.caps_after, (std::vector<std::uint16_t>{0x003, 0x1FF, 0x3FF, 0x201, 0x3FF, 0x3FF}));
  // The first info lacks bit 4 and sends nothing; the second sends it.
  EXPECT_EQ(caps_sent(r), (std::vector<std::uint8_t>{0x57}));
  EXPECT_EQ(r.queued.size(), 1u);
}

// Monitor names are the host's text: control characters, bidirectional
// overrides and broken bytes are gone before the monitor menu shows them.
TEST(HostMessageLoop, MonitorNamesAreCleanedLikePeerNames) {
  auto i = info(0, 0);
  const std::pair<const char*, const char*> names[] = {
      {"DP-1", "DP-1"},
      {"\xE2\x80\xAE"
       "exe.gpj",
       "exe.gpj"},                                       // right-to-left override
      {"HDMI\x1b[2J\x07-2\r\n", "HDMI[2J-2"},            // escape, bell, line ends
      {"\xE2\x81\xA6left\xE2\x81\xA9\xC2\x9B", "left"},  // isolate, C1 control
      {" \tWide\xFF ", "Wide\xEF\xBF\xBD"},              // tab, invalid byte
  };
  for (auto& [raw, shown] : names) {
    wire::MonitorInfo m;
    m.width = 1920;
    m.height = 1080;
    m.name = raw;
    i.monitors.push_back(m);
  }
  auto r = run_loop(bytes_of({i}));
  ASSERT_EQ(r.events.size(), 1u);
  auto* got = std::get_if<wire::hm::SessionInfo>(&r.events[0]);
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->monitors.size(), std::size(names));
  for (std::size_t k = 0; k < std::size(names); ++k) EXPECT_EQ(got->monitors[k].name, names[k].second) << k;
}

TEST(HostMessageLoop, ViewerCapsByte) {
  struct Case {
    bool jpeg, audio;
    std::uint8_t want;
  };
  for (const Case& c :
       {Case{false, false, 0x57}, Case{true, false, 0x56}, Case{false, true, 0x5F}, Case{true, true, 0x5E}}) {
    SCOPED_TRACE(int(c.want));
    EXPECT_EQ(viewer_caps_byte(c.jpeg, c.audio), c.want);
    set_jpeg_only(c.jpeg);
    auto call = std::make_shared<ViewerCallState>(c.audio ? std::make_shared<FakeMedia>() : nullptr);
    auto r = run_loop(bytes_of({info(0x10, 0)}), call);
    EXPECT_EQ(caps_sent(r), (std::vector<std::uint8_t>{c.want}));
  }
  set_jpeg_only(false);
}

TEST(HostMessageLoop, EveryKindBecomesItsEvent) {
  wire::hm::CallState call_state;
  call_state.status = wire::CallStatus::Running;
  const std::vector<wire::HostMsg> msgs = {
      info(0, 0),
      wire::hm::Clipboard{"буфер"},
      wire::hm::Chat{"привет"},
      wire::hm::ItemsResult{3, true, "a.txt"},
      wire::hm::OfferAnswer{1, true, ""},
      wire::Offer{},
      call_state,
      wire::hm::OwnerActive{true},
      wire::hm::ShareState{},
      wire::hm::CallPeers{{{"k", "Анна"}}},
      wire::hm::CallNames{{"Анна"}},
      wire::hm::ControlAnswer{wire::ControlReply::Refused},
      wire::hm::FeatureLevel{5},
      wire::hm::InputState{wire::InputApplied::NoControl, "ввод"},
      wire::hm::AdminState{wire::AdminMode::Entering, "админ"},
      wire::hm::SessionTime{60, 120},
  };
  for (bool with_call : {true, false}) {
    SCOPED_TRACE(with_call);
    auto media = with_call ? std::make_shared<FakeMedia>() : nullptr;
    auto r = run_loop(bytes_of(msgs), std::make_shared<ViewerCallState>(media));
    std::vector<std::size_t> kinds;
    for (const auto& e : r.events) kinds.push_back(e.index());
    // CallNames gives none; the roster event comes without or with a call link.
    EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(std::get<wire::hm::Chat>(r.events[2]).text, "привет");
    EXPECT_EQ(std::get<wire::hm::SessionTime>(r.events.back()).limit, 120u);
    if (media) {
      ASSERT_EQ(media->applied.size(), 1u);
      EXPECT_EQ(media->applied[0].phase, wire::CallStatus::Running);
      EXPECT_TRUE(media->applied[0].in_call);
      ASSERT_EQ(media->rosters.size(), 1u);
      EXPECT_EQ(media->rosters[0].at(0).name, "Анна");
      EXPECT_EQ(media->name_lists, (std::vector<std::vector<std::string>>{{"Анна"}}));
    }
  }
}

TEST(HostMessageLoop, EndsAtTheEndOfTheStreamOrOnABrokenMessage) {
  auto good = bytes_of({wire::hm::Chat{"один"}});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> tail;
  };
  for (const Case& c :
       {Case{"clean end", {}}, Case{"cut inside a message", {3, 0, 0, 0, 9, 'x'}},
        Case{"oversized body", {3, 0x7F, 0xFF, 0xFF, 0xFF}}, Case{"unknown tag skipped", {99, 0, 0, 0, 1, 0}}}) {
    SCOPED_TRACE(c.name);
    auto bytes = good;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    auto r = run_loop(bytes);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].index(), 2u);
  }
}

TEST(ViewerCallState, InCallFollowsTheHostsPhaseAndTheEndSwitchesEverythingOff) {
  struct Case {
    std::vector<wire::CallStatus> phases;
    bool in_call;
  };
  using enum wire::CallStatus;
  const Case cases[] = {
      {{Running, NoCall}, false},            // leaving a running call ends it
      {{NoCall, Declined}, false},           // refused without a call: unchanged
      {{Declined, Asking}, true},            // asking starts it
      {{Running, Declined}, false},          // refused after running
      {{Running, Declined, NoCall}, false},  // and stays off
      {{Asking, Running}, true},
  };
  for (const Case& c : cases) {
    auto media = std::make_shared<FakeMedia>();
    ViewerCallState call(media);
    for (auto p : c.phases) call.host_call_state(p);
    EXPECT_EQ(call.snapshot().in_call, c.in_call) << ::testing::PrintToString(c.phases);
    ASSERT_EQ(media->applied.size(), c.phases.size());
  }

  auto media = std::make_shared<FakeMedia>();
  ViewerCallState call(media);
  call.set_sound(true);
  call.host_call_state(wire::CallStatus::Running);
  call.session_ended();
  const CallSnapshot end = call.snapshot();
  EXPECT_EQ(end.phase, wire::CallStatus::NoCall);
  EXPECT_FALSE(end.in_call);
  EXPECT_FALSE(end.sound);
  ASSERT_EQ(media->applied.size(), 3u);
  EXPECT_FALSE(media->applied.back().sound);
  EXPECT_FALSE(media->applied.back().in_call);
}

// The text, and whether the link was lost rather than ended by a side (a
// call in the session then ends as lost too, not as left).
TEST(CloseReasonText, ByTheWayTheConnectionEnded) {
  struct Case {
    p2p::CloseKind kind;
    std::uint64_t code;
    std::optional<std::string> text;
    bool lost;
  };
  const Case cases[] = {
      {p2p::CloseKind::TimedOut, 0, "Связь с компьютером потеряна.", true},
      {p2p::CloseKind::Reset, 0, "Связь с компьютером потеряна.", true},
      {p2p::CloseKind::PeerGone, 0, "Связь с компьютером потеряна.", true},
      {p2p::CloseKind::Application, 10, "Сеанс разорван на том компьютере.", false},
      {p2p::CloseKind::Application, 11, "Звонок завершён.", false},
      {p2p::CloseKind::Application, 12, "Сеанс завершён на том компьютере.", false},
      {p2p::CloseKind::Application, 0, "Сеанс завершён на том компьютере.", false},
      {p2p::CloseKind::LocallyClosed, 0, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 100 + c.code);
    p2p::CloseReason r;
    r.kind = c.kind;
    r.code = c.code;
    r.reason = "bye";
    EXPECT_EQ(close_reason_text(r), c.text);
    EXPECT_EQ(p2p::link_lost(r), c.lost);
  }
  p2p::CloseReason transport;
  transport.kind = p2p::CloseKind::Transport;
  transport.description = "ошибка протокола";
  EXPECT_EQ(close_reason_text(transport), std::optional<std::string>("Соединение закрыто: ошибка протокола"));
  EXPECT_FALSE(p2p::link_lost(transport));
}

}  // namespace
}  // namespace zavc::viewer
