// Sessions over loopback QUIC: dispatch by label, the hello and its token,
// the reply, the first messages and frames, and the ways a session ends.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "zavc/files/p2p_link.hpp"
#include "zavc/files/send.hpp"
#include "host/frames.hpp"
#include "host/operations.hpp"
#include "host/send_items.hpp"
#include "host/session_start.hpp"
#include "host_fixture.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::host::testing {
namespace {

using zavc::test::wait_until;

const std::string k_session(p2p::testing::k_session);

std::array<std::uint8_t, 9> refusal() { return {'Z', 'L', 'P', '1', 1, 0, 0, 0, 0}; }

// The registry lets a session go before it tells of its end: a case that
// saw the registry empty waits for the event too.
std::ptrdiff_t sessions_ended(HostState& host) {
  std::lock_guard lock(host.out_mutex);
  return std::count_if(host.events.begin(), host.events.end(),
                       [](const HostEvent& e) { return std::holds_alternative<event::SessionEnded>(e); });
}

// Lets a host task that sleeps `d` (the refusal pause) go on. It waits for
// that sleep itself: a running session's tick sleeps on the same clock, and
// advancing before the pause began would leave the pause waiting for ever.
void advance_when_sleeping(core::ManualClock& clock, core::Duration d) {
  ASSERT_TRUE(wait_until([&] { return clock.sleepers_due(clock.now() + d) > 0; }));
  clock.advance(d);
}

TEST_F(HostLoop, UnknownLabelIsClosedWithAlpn) {
  // The host closes at once: its close may reach the viewer before the
  // viewer's connect returns, and then the connect fails with it.
  auto conn = try_dial("zavc/other/1");
  if (!conn) {
    const std::string text = conn.error().full();
    EXPECT_NE(text.find(fmt::format("(код {}: alpn)", wire::code(wire::CloseCode::WrongProtocol))), std::string::npos)
        << text;
    return;
  }
  auto why = closed(*conn);
  EXPECT_EQ(why.code, wire::code(wire::CloseCode::WrongProtocol));
  EXPECT_EQ(why.reason, "alpn") << why.text();
}

// Every refusal writes the same nine bytes, waits 200 ms and closes with 3.
TEST_F(HostLoop, RefusedHellosLeaveTheRightEntries) {
  auto owner = p2p::generate_secret();
  auto owner_key = p2p::public_key_of(owner);
  net::gate::admit(*gate, owner_key, token_of(7), net::gate::k_right_view);

  struct Case {
    const char* name;
    std::string magic;
    bool other_key;
  };
  for (const Case& c : {Case{"wrong magic", "ZLP2", false}, Case{"other key", "ZLP1", true}}) {
    SCOPED_TRACE(c.name);
    auto conn = dial(k_session, c.other_key ? p2p::generate_secret() : owner);
    auto [viewer, reply] = hello(conn, c.magic, token_of(7));
    EXPECT_EQ(reply, refusal());
    advance_when_sleeping(clock, 200ms);
    auto why = closed(conn);
    EXPECT_EQ(why.code, wire::code(wire::CloseCode::Unauthorized));
    EXPECT_EQ(why.reason, "unauthorized");
    EXPECT_EQ(gate->size(), 1u);  // still there for its own key
  }

  // The right key and token get in once; the token cannot be used again.
  workers->first_frame = test_frame(8, 8);
  auto first = dial(k_session, owner);
  auto [v1, ok] = hello(first, "ZLP1", token_of(7));
  EXPECT_EQ(ok[4], 0);
  EXPECT_EQ(gate->size(), 0u);
  auto again = dial(k_session, owner);
  auto [v2, reply] = hello(again, "ZLP1", token_of(7));
  EXPECT_EQ(reply, refusal());
  advance_when_sleeping(clock, 200ms);
  EXPECT_EQ(closed(again).code, wire::code(wire::CloseCode::Unauthorized));
}

TEST_F(HostLoop, ExpiredAdmissionIsRefused) {
  auto viewer = p2p::generate_secret();
  net::gate::admit(*gate, p2p::public_key_of(viewer), token_of(3), net::gate::k_right_view);
  clock.advance(net::gate::k_admission_time);  // expiry equals now
  auto [v, reply] = hello(dial(k_session, viewer), "ZLP1", token_of(3));
  EXPECT_EQ(reply, refusal());
  advance_when_sleeping(clock, 200ms);
}

// A files-only session: zero size, session information and features, a frame
// stream that stays empty, item streams taken; closed by the host with 10.
TEST_F(HostLoop, FilesOnlySessionRunsAndEnds) {
  auto secret = p2p::generate_secret();
  auto key = p2p::public_key_of(secret);
  net::gate::admit(*gate, key, token_of(1), net::gate::k_right_files);
  auto conn = dial(k_session, secret);
  auto [v, reply] = hello(conn, "ZLP1", token_of(1));
  EXPECT_EQ(reply, (std::array<std::uint8_t, 9>{'Z', 'L', 'P', '1', 0, 0, 0, 0, 0}));

  auto info = next_msg(v);
  ASSERT_TRUE(info && std::holds_alternative<wire::hm::SessionInfo>(*info));
  const auto& si = std::get<wire::hm::SessionInfo>(*info);
  EXPECT_EQ(si.flags, 0b1011'1100);  // files, always-set bits, no call state without a picture
  EXPECT_TRUE(si.monitors.empty());
  EXPECT_EQ(si.more_flags, 7);
  auto features = next_msg(v);
  ASSERT_TRUE(features && std::holds_alternative<wire::hm::FeatureLevel>(*features));
  EXPECT_EQ(std::get<wire::hm::FeatureLevel>(*features).level, 7u);
  EXPECT_EQ(workers->captures, 0);

  // An item stream goes to the receiver.
  run([](p2p::Connection c) -> core::Task<void> {
    auto s = co_await c.open_uni();
    EXPECT_TRUE(s.has_value());
    std::uint8_t b = 1;
    (void)co_await s->write_all(std::span(&b, 1));
  }(conn));
  EXPECT_TRUE(wait_until([&] { return workers->items.load() == 1; }));

  ASSERT_EQ(session_infos(*registry).size(), 1u);
  EXPECT_NE(printed().find("только передача файлов, экран не видит"), std::string::npos);
  EXPECT_NE(printed().find("ключ " + key_hex(key)), std::string::npos);

  clock.advance(125s);
  const std::uint64_t id = session_infos(*registry)[0].session_id;
  close_session(*registry, id);
  auto why = closed(conn);
  EXPECT_EQ(why.code, wire::code(wire::CloseCode::EndedByHost));
  EXPECT_EQ(why.reason, "ended by host");
  ASSERT_TRUE(wait_until([&] { return session_infos(*registry).empty() && printed().find("○") != std::string::npos; }));
  EXPECT_NE(printed().find("Сессия завершена (2 мин 5 с)"), std::string::npos);
  std::lock_guard lock(out_mutex);
  ASSERT_EQ(events.size(), 1u);
  const auto& ended = std::get<event::SessionEnded>(events[0]);
  EXPECT_EQ(ended.seconds, 125u);
  EXPECT_EQ(ended.rights, "только файлы");
  EXPECT_EQ(ended.id, "ключ " + key_hex(key));
  EXPECT_EQ(ended.session_id, id);
  EXPECT_FALSE(ended.lost);
}

// A picture session waits for the first frame, puts its size in the reply
// and sends it first on the frame stream.
TEST_F(HostLoop, ViewSessionSendsTheFirstFrame) {
  workers->first_frame = test_frame(1280, 720);
  auto secret = p2p::generate_secret();
  net::gate::admit(*gate, p2p::public_key_of(secret), token_of(2), net::gate::k_right_view | net::gate::k_right_input);
  auto conn = dial(k_session, secret);
  auto [v, reply] = hello(conn, "ZLP1", token_of(2));
  EXPECT_EQ(reply, (std::array<std::uint8_t, 9>{'Z', 'L', 'P', '1', 0, 0x05, 0x00, 0x02, 0xD0}));
  auto frame = run([](p2p::Connection c) -> core::Task<std::optional<wire::EncodedFrame>> {
    auto s = co_await c.accept_uni();
    if (!s) co_return std::nullopt;
    auto f = co_await wire::read_frame(*s);
    if (!f || !*f) co_return std::nullopt;
    co_return std::move(**f);
  }(conn));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 1280);
  EXPECT_EQ(frame->data, test_frame(1, 1).data);
  auto info = next_msg(v);
  ASSERT_TRUE(info && std::holds_alternative<wire::hm::SessionInfo>(*info));
  EXPECT_EQ(std::get<wire::hm::SessionInfo>(*info).flags & 1, 1);  // input possible
  ASSERT_EQ(std::get<wire::hm::SessionInfo>(*info).monitors.size(), 1u);
}

// What a capture thread changes (a note on the shared window, a monitor
// gone) reaches the panel: the hook it calls hands the registry's observer
// a fresh list, besides moving the frames.
TEST_F(HostLoop, TheCaptureHookRefreshesThePanelsList) {
  workers->first_frame = test_frame(640, 480);
  auto [conn, v] = admitted_session(net::gate::k_right_view, 21);
  ASSERT_TRUE(wait_until([&] { return registry->size() == 1; }));
  // Shared with the observer, which the registry may still call from its
  // threads after this case returns.
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> captions;
  };
  auto seen = std::make_shared<Seen>();
  registry->set_observer([seen](std::vector<HostSessionInfo> infos) {
    std::lock_guard lock(seen->mutex);
    for (const auto& i : infos) seen->captions.push_back(i.share_caption);
  });
  registry->entries().front().session->view->set_share_caption("Окно свёрнуто — покажется, когда его развернут");
  auto hook = shared_area_hook();
  ASSERT_TRUE(hook);
  hook();
  std::lock_guard lock(seen->mutex);
  const auto& captions = seen->captions;
  ASSERT_FALSE(captions.empty());
  EXPECT_EQ(captions.back(), "Окно свёрнуто — покажется, когда его развернут");
}

// A capture that never delivers: after the wait the reply carries no size.
TEST_F(HostLoop, FirstFrameWaitIsBounded) {
  auto secret = p2p::generate_secret();
  net::gate::admit(*gate, p2p::public_key_of(secret), token_of(4), net::gate::k_right_view);
  auto conn = dial(k_session, secret);
  std::array<std::uint8_t, 9> reply{};
  std::thread t([&] { reply = hello(conn, "ZLP1", token_of(4)).second; });
  ASSERT_TRUE(wait_until([&] { return workers->captures == 1 && clock.sleepers() > 0; }));
  clock.advance(10s);
  t.join();
  EXPECT_EQ(reply, (std::array<std::uint8_t, 9>{'Z', 'L', 'P', '1', 0, 0, 0, 0, 0}));
}

// A files-only session sends every input, clipboard, control, screen and
// audio message: nothing reaches the input thread or the screen state, and
// no control or admin answer comes back.
TEST_F(HostLoop, FilesOnlySessionCannotReachInputScreenOrCall) {
  auto [conn, v] = admitted_session(net::gate::k_right_files, 8);
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(workers->mutex);
    return workers->inputs.size() == 1;
  }));
  std::shared_ptr<HostSession> session;
  {
    auto entries = registry->entries();
    ASSERT_EQ(entries.size(), 1u);
    session = entries[0].session;
  }
  const wire::ViewerMsg hostile[] = {
      wire::vm::MouseMove{100, 200},    wire::vm::MouseButton{1, true}, wire::vm::Scroll{0, 3},
      wire::vm::Key{0x41, true},        wire::vm::ReleaseKeys{},        wire::vm::TextInput{"rm -rf ~"},
      wire::vm::Clipboard{"stolen"},    wire::vm::RequestControl{},     wire::vm::AdminRequest{},
      wire::vm::AdminLeave{},           wire::vm::CtrlAltDel{},         wire::vm::SelectMonitor{1},
      wire::vm::SetQuality{2},          wire::vm::SetFrameRate{60},     wire::vm::ViewSize{800, 600},
      wire::vm::FrameAck{50},           wire::vm::KeyFrameRequest{},    wire::vm::PictureShown{false},
      wire::vm::AudioState{true, true}, wire::vm::CallPeers{},          wire::vm::CallNames{{"x"}},
  };
  for (const auto& m : hostile) send_msg(v, m);
  // Answered only once everything before it was handled.
  send_msg(v, wire::vm::ViewerCaps{64});
  while (auto m = next_msg(v)) {
    EXPECT_FALSE(std::holds_alternative<wire::hm::ControlAnswer>(*m));
    EXPECT_FALSE(std::holds_alternative<wire::hm::AdminState>(*m));
    EXPECT_FALSE(std::holds_alternative<wire::hm::CallState>(*m));
    if (std::holds_alternative<wire::hm::SessionTime>(*m)) break;
  }
  {
    std::lock_guard lock(workers->mutex);
    EXPECT_FALSE(workers->inputs[0].try_recv().has_value()) << "input reached the input thread";
  }
  const CaptureControl& view = *session->view;
  EXPECT_EQ(view.quality.load(), 1);
  EXPECT_EQ(view.frame_rate.load(), 0);
  EXPECT_EQ(view.view_area.load(), 0u);
  EXPECT_EQ(view.frames_acked.load(), 0u);
  EXPECT_FALSE(view.key_frame_wanted.load());
  EXPECT_FALSE(view.viewer_picture_off.load());
  EXPECT_FALSE(session->control_granted.load());
  EXPECT_EQ(session->admin_state.load(), wire::AdminMode::Off);
  EXPECT_EQ(workers->captures, 0);
}

// Connections that never open a stream: a viewer that comes next is still
// admitted, and a source holds few of the unchecked slots however many it
// opens.
TEST_F(HostLoop, SilentConnectionsDoNotShutViewersOut) {
  auto flooder = make({});
  viewers.push_back(flooder);
  std::vector<p2p::Connection> silent;
  for (std::uint32_t i = 0; i < k_max_unchecked; ++i) {
    auto c = run(flooder.connect(p2p::testing::addr_of(host), k_session, 5s));
    ASSERT_TRUE(c.has_value()) << i << ": " << c.error().full();
    silent.push_back(*c);
  }
  auto [conn, v] = admitted_session(net::gate::k_right_files, 7);
  auto info = next_msg(v);
  ASSERT_TRUE(info && std::holds_alternative<wire::hm::SessionInfo>(*info)) << "the viewer was turned away";
  auto still_open = [&] {
    return static_cast<std::size_t>(
        std::count_if(silent.begin(), silent.end(), [](auto& c) { return !c.close_reason(); }));
  };
  EXPECT_TRUE(wait_until([&] { return still_open() <= k_max_unchecked_per_source; })) << still_open();
  for (auto& c : silent) c.close(0, {});
}

TEST_F(HostLoop, InputThreadFailureLeavesNoEntry) {
  workers->input_fails = true;
  auto secret = p2p::generate_secret();
  net::gate::admit(*gate, p2p::public_key_of(secret), token_of(5), net::gate::k_right_files);
  auto conn = dial(k_session, secret);
  auto [v, reply] = hello(conn, "ZLP1", token_of(5));
  EXPECT_EQ(reply[4], 0);
  auto why = closed(conn);
  EXPECT_EQ(why.reason, "bye");
  EXPECT_TRUE(session_infos(*registry).empty());
}

// The session limit runs out: SessionLimit(0, 0) even without the capability,
// then close 12 after 300 ms.
TEST_F(HostLoop, SessionLimitExpires) {
  auto secret = p2p::generate_secret();
  net::gate::admit(*gate, p2p::public_key_of(secret), token_of(6), net::gate::k_right_view);
  workers->first_frame = test_frame(8, 8);
  auto conn = dial(k_session, secret);
  auto [v, reply] = hello(conn, "ZLP1", token_of(6));
  send_msg(v, wire::vm::SessionLimit{60});
  ASSERT_TRUE(wait_until([&] {
    std::shared_ptr<HostSession> s;
    {
      auto entries = registry->entries();
      if (!entries.empty()) s = entries[0].session;
    }
    return s && session_time_left(*s).has_value();
  }));
  // Time jumps to each next wake-up until the host has closed.
  ASSERT_TRUE(wait_until(
      [&] {
        if (auto next = clock.next_deadline(); next && *next > clock.now()) clock.advance(*next - clock.now());
        return conn.close_reason().has_value();
      },
      60s));
  auto why = closed(conn);
  EXPECT_EQ(why.code, wire::code(wire::CloseCode::Expired));
  EXPECT_EQ(why.reason, "session expired");
  std::optional<wire::hm::SessionTime> last;
  while (auto m = next_msg(v)) {
    if (auto* t = std::get_if<wire::hm::SessionTime>(&*m)) last = *t;
  }
  ASSERT_TRUE(last);
  EXPECT_EQ(last->left, 0u);
  EXPECT_EQ(last->limit, 0u);
}

TEST_F(HostLoop, CallSessionClosesWithCallEnded) {
  auto secret = p2p::generate_secret();
  net::gate::admit(*gate, p2p::public_key_of(secret), token_of(8), net::gate::k_right_call_only);
  auto conn = dial(k_session, secret);
  auto [v, reply] = hello(conn, "ZLP1", token_of(8));
  EXPECT_EQ(reply[4], 0);
  EXPECT_EQ(reply[5] | reply[6] | reply[7] | reply[8], 0);
  ASSERT_TRUE(wait_until([&] { return session_infos(*registry).size() == 1; }));
  close_session(*registry, session_infos(*registry)[0].session_id);
  auto why = closed(conn);
  EXPECT_EQ(why.code, wire::code(wire::CloseCode::CallEnded));
  EXPECT_EQ(why.reason, "call ended");
}

TEST_F(HostLoop, EndSessionClosesAndRevokes) {
  auto secret = p2p::generate_secret();
  auto key = p2p::public_key_of(secret);
  net::gate::admit(*gate, key, token_of(9), net::gate::k_right_files);
  auto conn = dial(k_session, secret);
  auto [v, reply] = hello(conn, "ZLP1", token_of(9));
  net::gate::admit(*gate, key, token_of(10), net::gate::k_right_files);
  ASSERT_TRUE(wait_until([&] { return session_infos(*registry).size() == 1; }));
  end_session(*registry, key);
  EXPECT_EQ(closed(conn).code, wire::code(wire::CloseCode::EndedByHost));
  EXPECT_EQ(gate->size(), 0u);
}

// A viewer that dies (no close, nothing heard again) while the capture
// keeps sending: its session ends on the connection's idle limit, and the
// registry counts it no longer. A viewer advertising a short limit makes
// the connection use it.
TEST_F(HostLoop, SessionOfAViewerThatVanishedEnds) {
  workers->first_frame = test_frame(1280, 720);
  auto secret = p2p::generate_secret();
  net::gate::admit(*gate, p2p::public_key_of(secret), token_of(21), net::gate::k_right_view | net::gate::k_right_input);
  auto cfg = p2p::testing::loopback_config({}, secret);
  cfg.transport.idle_timeout = 1500ms;
  cfg.transport.keep_alive = 300ms;
  cfg.switches = std::make_shared<p2p::PathSwitches>();
  auto switches = cfg.switches;
  auto ep = p2p::Endpoint::bind(rt_.executor(), cfg);
  ASSERT_TRUE(ep) << ep.error().full();
  viewers.push_back(*ep);
  auto conn = run(ep->connect(p2p::testing::addr_of(host), k_session, 5s));
  ASSERT_TRUE(conn) << conn.error().full();
  auto [v, reply] = hello(*conn, "ZLP1", token_of(21));
  ASSERT_EQ(reply[4], 0);
  ASSERT_TRUE(next_of<wire::hm::FeatureLevel>(v));
  ASSERT_TRUE(wait_until([&] { return registry->size() == 1; }));

  switches->block_direct = true;
  // Pictures go on coming, more than the windows hold.
  std::thread capture([&] {
    std::lock_guard lock(workers->mutex);
    ASSERT_EQ(workers->frame_senders.size(), 1u);
    for (int i = 0; i < 40; ++i) {
      wire::EncodedFrame f = test_frame(1280, 720);
      f.data.assign(2u << 20, static_cast<std::uint8_t>(i));
      if (!workers->frame_senders[0].send(std::move(f))) break;
    }
  });
  EXPECT_TRUE(wait_until([&] { return registry->size() == 0; }, 15s)) << registry->size();
  capture.join();
  EXPECT_TRUE(wait_until([&] { return sessions_ended(*this) >= 1; }));
  EXPECT_EQ(sessions_ended(*this), 1);
  // Its end is a lost link: a call in it did not end by the viewer's leaving.
  std::lock_guard lock(out_mutex);
  for (const auto& e : events) {
    if (const auto* ended = std::get_if<event::SessionEnded>(&e)) EXPECT_TRUE(ended->lost);
  }
}

// Sessions started and ended one after another over loopback leave nothing
// behind: no record in the registry, no task asleep on the clock, no thread
// and no descriptor more than before.
TEST_F(HostLoop, TwoHundredSessionsLeaveNothingBehind) {
  workers->first_frame = test_frame(640, 480);
  const auto count = [](const char* dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
  };
  const auto one_session = [&](std::uint8_t seed) {
    auto [conn, v] = admitted_session(net::gate::k_right_view | net::gate::k_right_input, seed);
    ASSERT_TRUE(next_of<wire::hm::FeatureLevel>(v));
    ASSERT_TRUE(wait_until([&] { return registry->size() == 1; }));
    if (seed % 2 == 0) {
      close_session(*registry, session_infos(*registry).at(0).session_id);
    } else {
      conn.close(wire::code(wire::CloseCode::Bye), "bye");
    }
    (void)closed(conn);
    ASSERT_TRUE(wait_until([&] { return registry->size() == 0 && clock.sleepers() == 0; }));
    run(viewers.back().close_and_wait());
    viewers.pop_back();
  };
  // The first sessions start what lives as long as the process (pool threads).
  for (std::uint8_t i = 0; i < 4; ++i) one_session(i);
  const std::size_t threads = count("/proc/self/task");
  const std::size_t fds = count("/proc/self/fd");
  for (int i = 0; i < 200; ++i) {
    one_session(static_cast<std::uint8_t>(i));
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(wait_until([&] { return count("/proc/self/task") <= threads; })) << count("/proc/self/task");
  EXPECT_TRUE(wait_until([&] { return count("/proc/self/fd") <= fds; })) << count("/proc/self/fd");
  EXPECT_TRUE(wait_until([&] { return sessions_ended(*this) >= 204; }));
  EXPECT_EQ(sessions_ended(*this), 204);
}

// The lines the host gives the administrator audit log.
struct AuditLines {
  struct Line {
    std::string label;
    Key32 key{};
    std::string what;
  };
  std::vector<Line> lines() {
    std::lock_guard lock(audit_mutex);
    return audit_lines;
  }
  std::mutex audit_mutex;
  std::vector<Line> audit_lines;
};

class HostAudit : public AuditLines, public HostLoop {
 protected:
  HostAudit()
      : HostLoop([this](HostEnv& env) {
          env.audit = [this](std::string_view label, const Key32& key, std::string_view what) {
            std::lock_guard lock(audit_mutex);
            audit_lines.push_back({std::string(label), key, std::string(what)});
          };
        }) {}
};

// The end of administrator mode is written down: the viewer leaving it, and
// a session that ends in it, each once, with the peer and its key. Nothing
// is written for a session that never was in it.
TEST_F(HostAudit, TheEndOfAdministratorModeIsWrittenDown) {
  workers->first_frame = test_frame(64, 64);
  auto secret = p2p::generate_secret();
  const Key32 key = p2p::public_key_of(secret);
  net::gate::admit(*gate, key, token_of(30), net::gate::k_right_view | net::gate::k_right_input);
  auto conn = dial(k_session, secret);
  auto [v, reply] = hello(conn, "ZLP1", token_of(30));
  ASSERT_EQ(reply[4], 0);
  ASSERT_TRUE(wait_until([&] { return registry->size() == 1; }));
  const HostSessionEntry entry = registry->entries().front();
  // A viewer that takes the administrator messages is answered each leave.
  send_msg(v, wire::vm::ViewerCaps{64});
  ASSERT_TRUE(next_of<wire::hm::SessionTime>(v));
  auto leave = [&] {
    send_msg(v, wire::vm::AdminLeave{});
    auto answer = next_of<wire::hm::AdminState>(v);
    return answer && answer->state == wire::AdminMode::Off;
  };

  ASSERT_TRUE(leave());
  EXPECT_TRUE(lines().empty()) << "not in administrator mode";

  // Administrator mode never comes on here: the session is put in it.
  entry.session->admin_state.store(wire::AdminMode::On);
  ASSERT_TRUE(leave());
  ASSERT_EQ(lines().size(), 1u);
  ASSERT_TRUE(leave());
  EXPECT_EQ(lines().size(), 1u) << "left once";

  entry.session->admin_state.store(wire::AdminMode::On);
  close_session(*registry, session_infos(*registry).at(0).session_id);
  (void)closed(conn);
  ASSERT_TRUE(wait_until([&] { return sessions_ended(*this) == 1; }));
  const auto written = lines();
  ASSERT_EQ(written.size(), 2u);
  const char* whats[] = {"вышел из режима администратора", "сеанс закрыт — режим администратора завершён"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(written[i].label, entry.label) << i;
    EXPECT_EQ(written[i].key, key) << i;
    EXPECT_EQ(written[i].what, whats[i]) << i;
  }

  // A session that ends outside administrator mode writes nothing.
  auto [other, v2] = admitted_session(net::gate::k_right_view | net::gate::k_right_input, 31);
  ASSERT_TRUE(wait_until([&] { return registry->size() == 1; }));
  close_session(*registry, session_infos(*registry).at(0).session_id);
  (void)closed(other);
  ASSERT_TRUE(wait_until([&] { return sessions_ended(*this) == 2; }));
  EXPECT_EQ(lines().size(), 2u);
}

// Where the program's item receiver and the offer answers put the files.
struct Downloads {
  zavc::test::TempDir dir;
  std::filesystem::path folder() const { return dir.path() / "Zavlink"; }
};

// Sessions whose item streams reach the program's own receiver; its file
// events are kept.
class HostFiles : public Downloads, public HostLoop {
 protected:
  HostFiles() : HostLoop([this](HostEnv& env) { env.downloads_dir = [f = folder()] { return f; }; }) {
    workers->forward_items = item_receiver(folder(), [this](FileEvent e) {
      std::lock_guard lock(events_mutex);
      file_events.push_back(std::move(e));
    });
  }

  std::vector<FileEvent> events_so_far() {
    std::lock_guard lock(events_mutex);
    return file_events;
  }

  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::mutex events_mutex;
  std::vector<FileEvent> file_events;
};

// The batch an offer answer accepted is the one the item streams fill and
// drop once complete, so its number can be offered again; a single file is
// put to the registered files question as an offer is.
TEST_F(HostFiles, AcceptedBatchesAndSingleFilesFromTheViewer) {
  auto [conn, v] = admitted_session(net::gate::k_right_files, 21);
  ASSERT_TRUE(next_of<wire::hm::FeatureLevel>(v));
  std::shared_ptr<HostSession> session;
  {
    auto entries = registry->entries();
    ASSERT_EQ(entries.size(), 1u);
    session = entries[0].session;
  }
  zavc::test::TempDir src;
  std::ofstream(src / "a.txt", std::ios::binary) << "hello";
  auto link = files::quic_item_link(conn);
  wire::Offer offer;
  offer.batch = 3;
  offer.count = 1;
  offer.files = 1;
  offer.bytes = 5;
  offer.items = {{"a.txt", 5, 1, false}};
  const std::vector<files::BatchEntry> entries = {{src / "a.txt", "a.txt", 5, false}};

  for (const char* saved : {"a.txt", "a (1).txt"}) {
    SCOPED_TRACE(saved);
    send_msg(v, offer);
    auto answer = next_of<wire::hm::OfferAnswer>(v);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->accepted) << answer->text;
    run(files::send_batch(link, entries, 3, 1, [](files::BatchSendEvent) {}));
    auto result = next_of<wire::hm::ItemsResult>(v);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ok) << result->text;
    EXPECT_EQ(result->text, saved);
    ASSERT_TRUE(wait_until([&] { return !session->incoming->has_batch(3); }));
    EXPECT_EQ(read(folder() / saved), "hello");
  }
  // Each saved batch is reported once, with where it went.
  {
    auto events = events_so_far();
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
      auto* b = std::get_if<BatchReceived>(&e);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->ok, 1u);
      EXPECT_EQ(b->failed, 0u);
      EXPECT_EQ(b->bytes, 5u);
      EXPECT_EQ(b->dest, folder());
    }
  }

  std::mutex asked_mutex;
  std::vector<FilesQuestion> asked;
  registry->set_files_hook([&](FilesQuestion q) {
    std::lock_guard lock(asked_mutex);
    asked.push_back(std::move(q));
  });
  core::spawn(rt_.executor(), files::send_file(link, src / "a.txt", 9, [](files::FileSendEvent) {}));
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(asked_mutex);
    return asked.size() == 1;
  }));
  {
    std::lock_guard lock(asked_mutex);
    EXPECT_TRUE(asked[0].single_file);
    EXPECT_EQ(asked[0].bytes, 5u);
    asked[0].reply.send(FilesAnswer{true, false});
  }
  auto one = next_of<wire::hm::ItemsResult>(v);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->ok) << one->text;
  EXPECT_EQ(read(folder() / one->text), "hello");
  ASSERT_TRUE(wait_until([&] { return events_so_far().size() == 3; }));
  {
    const auto events = events_so_far();
    auto* f = std::get_if<FileReceived>(&events.back());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->ok);
    EXPECT_EQ(f->text, one->text);
  }
  // The two offers went to the console, the file to the hook alone.
  const std::string out = printed();
  std::size_t lines = 0;
  // Outside the home folder, the folder is named by its whole path.
  for (auto at = out.find("передаёт «a.txt» → " + folder().string()); at != std::string::npos;
       at = out.find("передаёт", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << out;
  registry->set_files_hook({});
}

// A viewer offers "note.txt, 1 Б", the person accepts it, and the viewer
// then streams another file, or the same name ten megabytes long: the
// program's receiver stores nothing of either, and the viewer and the
// host's report say why.
TEST_F(HostFiles, OnlyTheItemThePersonAcceptedIsSaved) {
  auto [conn, v] = admitted_session(net::gate::k_right_files, 25);
  ASSERT_TRUE(next_of<wire::hm::FeatureLevel>(v));
  std::mutex asked_mutex;
  std::vector<FilesQuestion> asked;
  registry->set_files_hook([&](FilesQuestion q) {
    std::lock_guard lock(asked_mutex);
    asked.push_back(std::move(q));
  });
  zavc::test::TempDir src;
  const std::string ten_mib(10 << 20, 'x');
  std::ofstream(src / "run-me.sh", std::ios::binary) << ten_mib;
  std::ofstream(src / "note.txt", std::ios::binary) << ten_mib;
  auto link = files::quic_item_link(conn);
  const struct {
    const char* sent;
    const char* why;
  } cases[] = {
      {"run-me.sh", "«run-me.sh» не было среди принятых файлов"},
      {"note.txt", "«note.txt» больше принятого: 10,0 МБ вместо 1 Б"},
  };
  std::uint32_t batch = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    wire::Offer offer;
    offer.batch = ++batch;
    offer.count = 1;
    offer.files = 1;
    offer.bytes = 1;
    offer.items = {{"note.txt", 1, 1, false}};
    send_msg(v, offer);
    ASSERT_TRUE(wait_until([&] {
      std::lock_guard lock(asked_mutex);
      return !asked.empty();
    }));
    {
      std::lock_guard lock(asked_mutex);
      ASSERT_EQ(asked[0].items.size(), 1u);
      EXPECT_EQ(asked[0].items[0].name, "note.txt");
      EXPECT_EQ(asked[0].items[0].bytes, 1u);
      asked[0].reply.send(FilesAnswer{true, false});
      asked.clear();
    }
    auto answer = next_of<wire::hm::OfferAnswer>(v);
    ASSERT_TRUE(answer && answer->accepted);
    run(files::send_batch(link, {{src / c.sent, c.sent, 1, false}}, batch, 1, [](files::BatchSendEvent) {}));
    auto result = next_of<wire::hm::ItemsResult>(v);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->ok);
    EXPECT_EQ(result->text, c.why);
    ASSERT_TRUE(wait_until([&] { return events_so_far().size() == static_cast<std::size_t>(batch - 40); }));
    const auto events = events_so_far();
    auto* b = std::get_if<BatchReceived>(&events.back());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ok, 0u);
    EXPECT_EQ(b->failed, 1u);
    EXPECT_EQ(b->bytes, 0u);
    EXPECT_EQ(b->reason, c.why);
    EXPECT_EQ(b->items_label, "«note.txt»");
    std::uintmax_t stored = 0;
    if (std::filesystem::exists(folder())) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(folder())) {
        EXPECT_FALSE(e.is_regular_file()) << e.path();
        if (e.is_regular_file()) stored += e.file_size();
      }
    }
    EXPECT_EQ(stored, 0u);
  }
  registry->set_files_hook({});
}

// The program's receiver without a sink of its own: what arrives, and the
// progress of what goes to the viewers, come through the registry's one
// event callback.
class HostFileEvents : public Downloads, public HostLoop {
 protected:
  HostFileEvents() : HostLoop([this](HostEnv& env) { env.downloads_dir = [f = folder()] { return f; }; }) {
    workers->forward_items = item_receiver(folder());
  }

  template <class T>
  std::vector<T> events_of() {
    std::lock_guard lock(out_mutex);
    std::vector<T> found;
    for (const auto& e : events) {
      if (const auto* t = std::get_if<T>(&e)) found.push_back(*t);
    }
    return found;
  }
  // The file events among them, as the user interface sorts them out.
  std::size_t file_events() {
    std::lock_guard lock(out_mutex);
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [](const HostEvent& e) { return file_event(e).has_value(); }));
  }
};

TEST_F(HostFileEvents, FilesBothWaysAreRegistryEvents) {
  auto [conn, v] = admitted_session(net::gate::k_right_files, 23);
  ASSERT_TRUE(next_of<wire::hm::FeatureLevel>(v));
  registry->set_files_hook([](FilesQuestion q) { q.reply.send(FilesAnswer{true, false}); });
  zavc::test::TempDir src;
  std::ofstream(src / "a.txt", std::ios::binary) << "hello";
  core::spawn(rt_.executor(),
              files::send_file(files::quic_item_link(conn), src / "a.txt", 9, [](files::FileSendEvent) {}));
  ASSERT_TRUE(wait_until([&] { return !events_of<FileReceived>().empty(); }));
  {
    const auto got = events_of<FileReceived>();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ok);
    EXPECT_EQ(got[0].text, "a.txt");
    EXPECT_EQ(got[0].size, 5u);
  }

  // Once the viewer takes files, the host's send reports through the same callback.
  send_msg(v, wire::vm::ViewerCaps{2});
  ASSERT_TRUE(wait_until([&] {
    auto entries = registry->entries();
    return !entries.empty() && entries[0].session->viewer_takes_files.load();
  }));
  const std::filesystem::path one[] = {src / "a.txt"};
  auto sent = send_files_to_viewers(*registry, registry->send_counters, one);
  ASSERT_TRUE(sent) << sent.error().full();
  ASSERT_EQ(sent->size(), 1u);
  const auto id = std::get<OutgoingFile>(sent->at(0)).id;
  // The whole content is written: the last progress, whatever the viewer does with it.
  auto written = [&] {
    for (const auto& u : events_of<FileSendUpdate>()) {
      const auto* p = std::get_if<files::FileProgress>(&u.event);
      if (p && p->id == id && p->sent == 5 && p->total == 5) return true;
    }
    return false;
  };
  ASSERT_TRUE(wait_until(written)) << events_of<FileSendUpdate>().size();
  EXPECT_EQ(file_events(), events_of<FileReceived>().size() + events_of<FileSendUpdate>().size());
}

// The viewer goes while a batch is part-way: the session's end reports the
// batch once, with the entries that never came as failed.
TEST_F(HostFileEvents, ABatchItsSessionLeftUnfinishedIsReportedOnce) {
  auto [conn, v] = admitted_session(net::gate::k_right_files, 24);
  ASSERT_TRUE(next_of<wire::hm::FeatureLevel>(v));
  zavc::test::TempDir src;
  std::ofstream(src / "a.txt", std::ios::binary) << "hello";
  wire::Offer offer;
  offer.batch = 4;
  offer.count = 3;
  offer.files = 3;
  offer.bytes = 15;
  offer.items = {{"a.txt", 5, 1, false}, {"b.txt", 5, 1, false}, {"c.txt", 5, 1, false}};
  send_msg(v, offer);
  auto answer = next_of<wire::hm::OfferAnswer>(v);
  ASSERT_TRUE(answer && answer->accepted);
  run(files::send_batch(files::quic_item_link(conn), {{src / "a.txt", "a.txt", 5, false}}, 4, 1,
                        [](files::BatchSendEvent) {}));
  auto result = next_of<wire::hm::ItemsResult>(v);
  ASSERT_TRUE(result && result->ok);
  EXPECT_TRUE(events_of<BatchReceived>().empty()) << "one entry of three is no batch yet";
  conn.close(wire::code(wire::CloseCode::Bye), "bye");
  ASSERT_TRUE(wait_until([&] { return !events_of<event::SessionEnded>().empty(); }));
  const auto got = events_of<BatchReceived>();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ok, 1u);
  EXPECT_EQ(got[0].failed, 2u);
  EXPECT_EQ(got[0].bytes, 5u);
  EXPECT_EQ(got[0].dest, folder());
}

}  // namespace
}  // namespace zavc::host::testing
