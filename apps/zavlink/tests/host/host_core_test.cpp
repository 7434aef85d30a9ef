// The registry, its operations, the viewer's messages and the questions,
// on sessions without a connection.
#include <gtest/gtest.h>

#include "host/host_state.hpp"
#include "host/messages.hpp"
#include "host/operations.hpp"
#include "host/questions.hpp"
#include "host/session_loop.hpp"
#include "host/viewer_messages.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::host {
namespace {

using namespace std::chrono_literals;
namespace gate = net::gate;

// Implements the worker interface without starting a thread: spawns report success and do nothing,
// so the messages a session queues stay in its queue until the test reads them.
class NoWorkers final : public SessionWorkers {
 public:
  Result<void> spawn_capture(const std::shared_ptr<HostSession>&) override { return {}; }
  // The receiver is taken by value and ends with the call. Tests that look at forwarded input
  // therefore make their own channel and pass its sender to set_input or reader_for.
  Result<void> spawn_input(InputReceiver, const std::shared_ptr<HostSession>&) override { return {}; }
  Result<void> start_clipboard(const std::shared_ptr<HostSession>&, clip::TextReceiver,
                               std::shared_ptr<std::atomic<bool>>, std::function<void(std::string)>) override {
    return {};
  }
  Result<std::unique_ptr<OwnerUse>> watch_owner() override { return std::make_unique<OwnerUse>(); }
  // Fixed at false, so the owner's activity never changes a result by itself; InputStateRows
  // passes the owner flag by hand instead.
  bool owner_active() override { return false; }
  void update_share_frames(std::span<const CaptureControl* const>) override {}
  void receive_items(p2p::RecvStream, std::shared_ptr<HostSession>, std::shared_ptr<HostSessions>, std::string,
                     std::string) override {}
};

// Fills the key with one repeated byte, so different arguments give different keys. The fixture's
// add() narrows the session id to this byte, so ids that differ by 256 would share a key.
Key32 key_of(std::uint8_t b) {
  Key32 k{};
  k.fill(b);
  return k;
}

// Shared setting for the registry tests: one registry on a hand-driven clock, with workers that do
// nothing. Tests register sessions with add(), act through the operations or through a
// ViewerReader, then read what the viewer would get out of the session's queue. Time moves when a
// test calls clock.advance, while tasks run on the one-worker runtime and have to be waited for.
class Registry : public ::testing::Test {
 protected:
  Registry() {
    HostEnv env;
    env.clock = &clock;
    env.workers = std::make_shared<NoWorkers>();
    env.print = [this](std::string_view t) { printed += t; };
    registry = HostSessions::create(env);
  }
  // Stops the runtime while the other members still exist, because its tasks can use the registry
  // and the clock.
  ~Registry() override { rt.shutdown(); }

  // A running session with these rights, registered; its viewer understands
  // share state and administrator messages unless told otherwise.
  std::shared_ptr<HostSession> add(std::uint64_t mask, std::uint64_t id, bool trusted = false, bool caps = true) {
    HostSession::Setup setup;
    // The same monitor is listed twice, which makes 0 and 1 valid choices and 2 the first index
    // past the list; MonitorChoiceAndInput depends on that.
    Monitor m;
    m.width = 1000;
    m.height = 500;
    m.x = 100;
    setup.monitors = {m, m};
    setup.rights = SessionRights::from_mask(mask);
    setup.trusted = trusted;
    // The viewer's key follows from the id: session 7 has key_of(7), which is how the call test
    // recognises who is asking.
    setup.viewer_key = key_of(static_cast<std::uint8_t>(id));
    setup.id = id;
    setup.clock = &clock;
    auto s = std::make_shared<HostSession>(std::move(setup));
    // The live switches start out equal to the rights. A view right means the session is already
    // sharing, and an input right means control is both granted and on; a session without them
    // starts with these off.
    s->view->sharing.store(s->rights.view);
    s->view->control_enabled.store(s->rights.input);
    s->control_granted.store(s->rights.input);
    // With caps false the session starts as one whose viewer has not yet said what it understands,
    // as CapsAskForFreshStates needs.
    s->viewer_share_state.store(caps);
    s->viewer_admin_messages.store(caps);
    // The entry carries a ready label and no naming, so snapshots show this text as it stands. The
    // trust label test registers its session again for that reason.
    registry->add(HostSessionEntry{{}, "зритель " + std::to_string(id), s});
    return s;
  }

  // Takes out everything queued so far without waiting. Call it before a step to drop older
  // messages, so that index 0 afterwards belongs to that step.
  static std::vector<wire::HostMsg> drain(HostSession& s) {
    std::vector<wire::HostMsg> out;
    while (auto m = s.queue->try_pop()) out.push_back(std::move(*m));
    return out;
  }
  // Empties the whole queue, not just the messages of type T: the other types are thrown away. A
  // test that needs two types from one step must call drain() and look through the result itself.
  template <class T>
  static std::vector<T> only(HostSession& s) {
    std::vector<T> out;
    for (auto& m : drain(s)) {
      if (auto* t = std::get_if<T>(&m)) out.push_back(*t);
    }
    return out;
  }

  // Builds the state of a viewer's message reader by hand, so apply_viewer_msg can be called
  // directly. The caller keeps the receiving end of the input channel; once that is gone,
  // forwarding input fails.
  ViewerReader reader_for(const std::shared_ptr<HostSession>& s, InputSender input) {
    ViewerReader r;
    r.input = std::move(input);
    r.session = s;
    r.registry = registry;
    r.peer_name = "Оля";
    r.peer_id = "123-456-789";
    r.peer_label = "123-456-789 · Оля";
    r.ex = rt.executor();
    return r;
  }

  // Declared before the registry because the registry's environment and the sessions hold its
  // address. Members are destroyed in reverse order, so the clock outlasts both the registry and
  // the runtime.
  core::ManualClock clock;
  std::shared_ptr<HostSessions> registry;
  std::string printed;
  core::Runtime rt{1};
};

TEST_F(Registry, QualityAndFrameRate) {
  auto s = add(gate::k_right_view, 1);
  // A quality of 7 is stored as 2. An empty optional leaves its setting alone, so the next call
  // changes the frame rate and keeps the 2.
  set_stream_quality(*registry, 7, std::nullopt);
  EXPECT_EQ(s->view->quality.load(), 2);
  set_stream_quality(*registry, std::nullopt, 30);
  EXPECT_EQ(s->view->quality.load(), 2);
  EXPECT_EQ(s->view->frame_rate.load(), 30);
  auto states = only<wire::hm::ShareState>(*s);
  // One ShareState for each of the two calls, and the second still carries the quality set by the
  // first.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].quality, 2);
}

TEST_F(Registry, SecureDisplaySentEvenWhenUnchanged) {
  auto s = add(gate::k_right_view, 1);
  set_secure_display(*registry, true);
  // Cleared by hand so that the check below can only be met by the second call, which sets the
  // value that is already there.
  s->view->key_frame_wanted.store(false);
  set_secure_display(*registry, true);
  EXPECT_TRUE(s->view->key_frame_wanted.load());
  auto states = only<wire::hm::ShareState>(*s);
  ASSERT_EQ(states.size(), 2u);
  // The viewer has not said that it can show a secure display, so the status reads Paused while
  // the flag still says that the secure display is on.
  EXPECT_EQ(states[1].status, wire::ShareStatus::Paused);  // the viewer cannot show it
  EXPECT_TRUE(states[1].flag);
}

TEST_F(Registry, StopShareOnCallAndOtherSessions) {
  auto view = add(gate::k_right_view | gate::k_right_input, 1);
  auto call = add(gate::k_right_call_only, 2);
  auto files = add(gate::k_right_files, 3);
  // A call session has no view right and so starts without a share. It is given one here, with
  // control, so that the stop has something to take away.
  start_share(*registry, Which::session(2));
  call->control_granted.store(true);
  call->view->control_enabled.store(true);
  // Drops the messages about starting, so that at(0) below is the answer to the stop.
  drain(*call);
  stop_share(*registry, Which::all());

  // A session with the view right is paused and keeps its sharing flag. The call session loses the
  // share itself and its control, and its viewer is told NoShare instead of Paused.
  EXPECT_TRUE(view->view->paused.load());
  EXPECT_TRUE(view->view->sharing.load());
  EXPECT_EQ(only<wire::hm::ShareState>(*view).at(0).status, wire::ShareStatus::Paused);

  EXPECT_FALSE(call->view->sharing.load());
  EXPECT_FALSE(call->view->paused.load());
  EXPECT_FALSE(call->control_granted.load());
  EXPECT_FALSE(call->view->control_enabled.load());
  EXPECT_EQ(only<wire::hm::ShareState>(*call).at(0).status, wire::ShareStatus::NoShare);

  // A session for files alone has no share to stop and hears nothing. Snapshots keep the order of
  // adding, so index 2 is this session.
  EXPECT_TRUE(drain(*files).empty());
  EXPECT_EQ(session_infos(*registry)[2].share_status, wire::ShareStatus::NoShare);
}

TEST_F(Registry, TakeControlBack) {
  auto by_right = add(gate::k_right_view | gate::k_right_input, 1);
  auto by_request = add(gate::k_right_view, 2);
  by_request->control_granted.store(true);
  by_request->view->control_enabled.store(true);
  // Leaves a refusal on record, to show that taking control back clears it together with the
  // grant; otherwise its cool-down would still hold up a new request.
  by_request->note_control_refusal();
  auto [tx, rx] = make_input_channel();
  by_right->set_input(std::move(tx));
  take_control_back(*registry, Which::all());

  // Control that came with the session's rights stays granted and is merely switched off. Control
  // given on request is withdrawn altogether, so that viewer has to ask again.
  EXPECT_TRUE(by_right->control_granted.load());
  EXPECT_FALSE(by_right->view->control_enabled.load());
  // try_recv does not wait, so ReleaseKeys must already be in the channel when take_control_back
  // returns. Without it, keys the viewer held down would stay pressed.
  auto released = rx.try_recv();
  ASSERT_TRUE(released);
  EXPECT_TRUE(std::holds_alternative<wire::vm::ReleaseKeys>(*released));

  EXPECT_FALSE(by_request->control_granted.load());
  EXPECT_FALSE(by_request->last_control_refusal().has_value());
  EXPECT_EQ(only<wire::hm::SessionInfo>(*by_request).at(0).flags & 1, 0);
}

// The panel's control switch: on only where control was granted, off in
// every session with the keys let go; the snapshot says granted apart from on.
TEST_F(Registry, SetControlEnabledOnlyWhereGranted) {
  auto granted = add(gate::k_right_view | gate::k_right_input, 1);
  auto not_granted = add(gate::k_right_view, 2);
  granted->control_granted.store(true);
  auto [tx, rx] = make_input_channel();
  granted->set_input(std::move(tx));

  // One call for all sessions: the one with a grant is switched on and the one without it is
  // passed over, not granted by the way.
  set_control_enabled(*registry, true);
  EXPECT_TRUE(granted->view->control_enabled.load());
  EXPECT_FALSE(not_granted->view->control_enabled.load());
  auto infos = session_infos(*registry);
  EXPECT_TRUE(infos[0].control_granted && infos[0].control_enabled);
  EXPECT_FALSE(infos[1].control_granted || infos[1].control_enabled);
  EXPECT_FALSE(only<wire::hm::SessionInfo>(*granted).empty());

  set_control_enabled(*registry, false);
  EXPECT_FALSE(granted->view->control_enabled.load());
  EXPECT_TRUE(granted->control_granted.load()) << "switching off keeps the grant";
  auto released = rx.try_recv();
  ASSERT_TRUE(released);
  EXPECT_TRUE(std::holds_alternative<wire::vm::ReleaseKeys>(*released));
}

TEST_F(Registry, EndSessionRevokesAdmissionsAndNote) {
  auto g = std::make_shared<gate::Gate>(clock);
  // Gives the registry the gate, which is where end_session finds the admissions to revoke.
  registry->set_runtime(rt.executor(), g);
  Key32 viewer = key_of(9);
  // Two admissions for two different viewers: ending the first viewer's session must leave the
  // second one's in place, hence the size of 1 below.
  gate::admit(*g, viewer, key_of(1), gate::k_right_view);
  gate::admit(*g, key_of(8), key_of(2), gate::k_right_view);
  note_request_answer(*registry, AnsweredRequest{viewer, std::nullopt, "x", true}, false);
  end_session(*registry, viewer);
  EXPECT_EQ(g->size(), 1u);
  // The note kept under the viewer's key goes with the admission, so a later connection with that
  // key cannot pick up the old answer.
  EXPECT_FALSE(registry->take_note(key_hex(viewer)));
  // No session was ever registered here, so the chat reaches 0 of them.
  EXPECT_EQ(send_chat_to_all(*registry, "привет"), 0u);
}

TEST_F(Registry, NotesExpireAfter120Seconds) {
  add_invite(*registry, key_of(1), "a", "", ShareSource{ShareSource::Screen{0}}, 1);
  // The first note is 119 s old when it is looked up and is still found. The second is made at 119
  // s and looked up at 239 s, exactly 120 s old, and is gone: the limit itself already counts as
  // expired.
  clock.advance(119s);
  note_request_answer(*registry, AnsweredRequest{key_of(2), std::nullopt, "", false}, false);
  EXPECT_TRUE(registry->take_note(key_hex(key_of(1))));
  clock.advance(120s);
  note_request_answer(*registry, AnsweredRequest{key_of(3), std::nullopt, "", false}, false);
  EXPECT_FALSE(registry->take_note(key_hex(key_of(2))));
}

TEST_F(Registry, RequestNotesNameTheRoute) {
  struct Case {
    std::optional<std::uint32_t> id;
    bool direct, trusted;
    std::string id_text, via;
  };
  // The ID is padded to nine digits in groups of three, so 1002003 reads 001-002-003. Without an
  // ID the key in hex takes its place. The route says direct or through the server, with the
  // trusted word in front when it applies.
  for (const auto& c : {Case{123456789, true, true, "123-456-789", "доверенное, напрямую"},
                        Case{1002003, false, false, "001-002-003", "через сервер"},
                        Case{std::nullopt, false, false, "ключ " + key_hex(key_of(5)), "через сервер"}}) {
    // The byte 0xFF cannot occur in UTF-8. The name comes from the other side, so the note has to
    // hold a repaired copy, which the last check of the loop confirms.
    note_request_answer(*registry, AnsweredRequest{key_of(5), c.id, "Имя\xff", c.direct}, c.trusted);
    auto note = registry->take_note(key_hex(key_of(5)));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->id_text, c.id_text);
    EXPECT_EQ(route_text(note->via, note->trusted), c.via);
    EXPECT_EQ(note->trusted, c.trusted);
    EXPECT_TRUE(text::is_valid_utf8(note->name));
  }
}

// A computer without a name of its own sends its ID as one: every label,
// the history's "who" and the name the chat and the call show say it once.
TEST(Texts, ANameThatOnlyRepeatsTheIdIsLeftOut) {
  const struct {
    const char* name;
    const char* label;
    const char* who;
    const char* shown;
  } cases[] = {
      {"", "976-406-348 · через сервер", "976-406-348", "976 406 348"},
      {"976-406-348", "976-406-348 · через сервер", "976-406-348", "976 406 348"},
      {" 976 406 348 ", "976-406-348 · через сервер", "976-406-348", "976 406 348"},
      {"976406348", "976-406-348 · через сервер", "976-406-348", "976 406 348"},
      {"976-406-349", "976-406-348 · 976-406-349 · через сервер", "976-406-348 · 976-406-349", "976-406-349"},
      {"Аня", "976-406-348 · Аня · через сервер", "976-406-348 · Аня", "Аня"},
  };
  // A name counts as the ID when its digits match, whatever spaces or hyphens surround them.
  // 976-406-349 differs in the last digit and is kept as a real name. The shown name writes a bare
  // ID with spaces, the labels with hyphens.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_label("976-406-348", c.name, "через сервер"), c.label);
    EXPECT_EQ(who_text("976-406-348", c.name), c.who);
    EXPECT_EQ(shown_name(c.name, "976-406-348"), c.shown);
  }
  EXPECT_EQ(shown_name("", "ключ ab12"), "ключ ab12") << "a viewer known by its key is named by it";
  // Applied to a finished label: the middle part repeats the ID in another spelling and drops out,
  // while the route after it stays.
  EXPECT_EQ(without_repeated_id("976-406-348 · 976 406 348 · напрямую"), "976-406-348 · напрямую");
  EXPECT_EQ(route_text("через сервер", true), "доверенное, через сервер");
  EXPECT_EQ(route_text("напрямую", false), "напрямую");
}

// The notes keep no name that only repeats the ID, whoever gave it.
TEST_F(Registry, NotesDropANameThatIsTheIdAgain) {
  // The ID arrives as a number and the name as text with spaces, so the two have to be compared by
  // digits for the name to be dropped.
  note_request_answer(*registry, AnsweredRequest{key_of(5), 976406348, "976 406 348", false}, false);
  auto note = registry->take_note(key_hex(key_of(5)));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->name, "");
  add_invite(*registry, key_of(6), "976-406-348", "976-406-348", ShareSource{ShareSource::Screen{0}}, 1);
  note = registry->take_note(key_hex(key_of(6)));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->name, "");
}

// The word "доверенное" in a running session's label follows the trusted
// list: taken off when the device leaves it, put back when it returns.
TEST_F(Registry, TheLabelsTrustFollowsTheTrustedList) {
  auto s = add(gate::k_right_view, 1, /*trusted=*/true);
  // Takes out the entry made by add(), which has no naming, and registers the same session with
  // one. The label can then be put together again from its parts.
  registry->remove(*s);
  registry->add(HostSessionEntry{{}, "admitted", s, PeerNaming{"976-406-348", "", "через сервер", true}});
  // Takes a new snapshot on each call, since the label is worked out at that moment and not stored
  // with the entry.
  const auto label = [&] { return session_infos(*registry).at(0).label; };
  EXPECT_EQ(label(), "976-406-348 · доверенное, через сервер") << "no list to ask: as admitted";
  bool listed = true;
  // The check refers to the local variable, so changing listed shows in the next snapshot without
  // touching the registry. It also compares the key, which ties the answer to this session's
  // viewer.
  registry->set_trust_check([&](const Key32& key) { return listed && key == key_of(1); });
  EXPECT_EQ(label(), "976-406-348 · доверенное, через сервер");
  listed = false;
  EXPECT_EQ(label(), "976-406-348 · через сервер");
  listed = true;
  EXPECT_EQ(label(), "976-406-348 · доверенное, через сервер");
  add(gate::k_right_view, 2);
  EXPECT_EQ(session_infos(*registry).back().label, "зритель 2") << "an entry without its naming keeps its label";
}

TEST(AdminAlways, LinesThatCount) {
  std::string k64(64, 'a');
  // Six lines give three grants. The 63-character key and the x are too short to count, and the
  // two lines with the key and no name give one entry between them. The same key with a name has
  // an entry of its own, and neither the carriage return nor the trailing space gets into a name.
  std::string text = std::string(63, 'b') + " короткий ключ\n" + k64 + "\n" + k64 + " \r\n" + k64 + " Иван Петров\r\n" +
                     "x\n" + std::string(64, 'c') + " последняя";
  auto grants = parse_admin_always(text);
  ASSERT_EQ(grants.size(), 3u);
  EXPECT_EQ(grants[0], (std::pair<std::string, std::string>{k64, ""}));
  EXPECT_EQ(grants[1].second, "Иван Петров");
  EXPECT_EQ(grants[2].second, "последняя");
  test::TempDir dir;
  // The directory is empty: a file that is not there reads as no grants and not as an error.
  EXPECT_TRUE(read_admin_always(dir.path()).empty());
}

TEST(SessionLimits, AskedSeconds) {
  struct Case {
    std::uint32_t asked;
    bool trusted;
    std::optional<std::uint32_t> secs;
  };
  // Asking for 0 means no limit for a trusted viewer and 28800 s, 8 hours, for another. Other
  // values are raised to at least 60 s; 40000 s is cut to 28800 s for the untrusted viewer and
  // kept for the trusted one.
  for (const auto& c : {Case{0, true, std::nullopt}, Case{0, false, 28800}, Case{1, false, 60}, Case{59, true, 60},
                        Case{40000, false, 28800}, Case{40000, true, 40000}}) {
    EXPECT_EQ(session_limit_seconds(c.asked, c.trusted), c.secs) << c.asked << " " << c.trusted;
  }
}

// Setting or extending the limit again never carries an untrusted viewer's
// session past 8 hours from its start; a trusted one's restarts whole.
TEST_F(Registry, ExtensionsStopAtEightHoursForUntrusted) {
  auto [tx, rx] = make_input_channel();
  // Each session is kept with its reader, because both have to live through the clock's jump
  // before they are extended.
  std::vector<std::pair<std::shared_ptr<HostSession>, ViewerReader>> both;
  for (bool trusted : {false, true}) {
    auto s = add(gate::k_right_view, trusted ? 2 : 1, trusted);
    both.emplace_back(s, reader_for(s, tx));
    apply_viewer_msg(both.back().second, wire::vm::SessionLimit{28800});
  }
  clock.advance(7h);
  for (auto& [s, r] : both) {
    // Both limits were set to 8 h and 7 h have passed. The untrusted session has 1 h left before 8
    // h from its start, and extending adds nothing to that; the trusted one gets a full 8 h from
    // now.
    core::Duration expected = s->trusted ? core::Duration(8h) : core::Duration(1h);
    apply_viewer_msg(r, wire::vm::ExtendSession{});
    ASSERT_TRUE(session_time_left(*s));
    EXPECT_EQ(session_time_left(*s)->left, expected);
    apply_viewer_msg(r, wire::vm::SessionLimit{28800});
    EXPECT_EQ(session_time_left(*s)->left, expected);
    auto times = only<wire::hm::SessionTime>(*s);
    // One message each for the first limit, the extension and the second limit. The limit told
    // stays 28800 s even where just 1 h is left.
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[1].limit, 28800u);
  }
}

TEST_F(Registry, CapsAskForFreshStates) {
  auto s = add(gate::k_right_view, 1, false, false);
  auto [tx, rx] = make_input_channel();
  auto r = reader_for(s, tx);
  apply_viewer_msg(r, wire::vm::ViewerCaps{0b0111'0001});
  EXPECT_TRUE(s->view->viewer_h264.load());
  EXPECT_TRUE(s->view->viewer_caps_received.load());
  EXPECT_EQ(s->input_state(), std::nullopt);  // the next tick tells it afresh
  auto msgs = drain(*s);
  // Exactly two messages and in this order: the time first, then the share state. A session
  // without a limit reports the largest 32-bit number as time left and 0 as its limit.
  ASSERT_EQ(msgs.size(), 2u);
  const auto& t = std::get<wire::hm::SessionTime>(msgs[0]);
  EXPECT_EQ(t.left, 0xFFFFFFFFu);
  EXPECT_EQ(t.limit, 0u);
  EXPECT_TRUE(std::holds_alternative<wire::hm::ShareState>(msgs[1]));
  // The same byte again sends neither again.
  apply_viewer_msg(r, wire::vm::ViewerCaps{0b0111'0001});
  EXPECT_TRUE(drain(*s).empty());
}

TEST_F(Registry, MonitorChoiceAndInput) {
  auto s = add(gate::k_right_view | gate::k_right_input, 1);
  auto [tx, rx] = make_input_channel();
  auto r = reader_for(s, tx);
  // Index 2 is past the two monitors, so the choice is ignored. It queues nothing either, since
  // the first message found in the channel below belongs to the valid choice.
  apply_viewer_msg(r, wire::vm::SelectMonitor{2});
  EXPECT_EQ(s->view->monitor.load(), 0);
  apply_viewer_msg(r, wire::vm::SelectMonitor{1});
  EXPECT_EQ(s->view->monitor.load(), 1);
  // Changing monitors lets go of the keys first, so that nothing held on the old monitor stays
  // pressed on the new one.
  EXPECT_TRUE(std::holds_alternative<wire::vm::ReleaseKeys>(*rx.try_recv()));
  EXPECT_TRUE(apply_viewer_msg(r, wire::vm::Key{65, true}));
  EXPECT_TRUE(std::holds_alternative<wire::vm::Key>(*rx.try_recv()));
  // Without control, input stops here.
  s->control_granted.store(false);
  // True means that the reader goes on, not that the key was delivered: without the grant the key
  // is dropped and the connection lives.
  EXPECT_TRUE(apply_viewer_msg(r, wire::vm::Key{66, true}));
  EXPECT_FALSE(rx.try_recv());
  // The grant has to be back before the channel closes. Without it the key would be dropped
  // earlier, and the closed channel would not be noticed.
  s->control_granted.store(true);
  { auto gone = std::move(rx); }
  // The receiver was moved into a block and destroyed there, so the send fails and false tells the
  // reader to stop.
  EXPECT_FALSE(apply_viewer_msg(r, wire::vm::Key{65, false}));
}

TEST_F(Registry, ControlRequestAnswers) {
  auto s = add(gate::k_right_view, 1);
  auto [tx, rx] = make_input_channel();
  auto r = reader_for(s, tx);
  // Sends one request and returns the reply queued during that call, or nothing when the viewer
  // was not answered at once.
  auto answer = [&] {
    apply_viewer_msg(r, wire::vm::RequestControl{});
    auto a = only<wire::hm::ControlAnswer>(*s);
    return a.empty() ? std::optional<ControlReply>() : a.at(0).state;
  };
  EXPECT_EQ(answer(), ControlReply::Unavailable);  // no one to ask
  // Keeping the senders leaves each question open until the test answers it. They are in order of
  // asking, so at(0) and at(1) are the first and second question that really reached the hook.
  std::vector<core::Oneshot<bool>::Sender> asked;
  std::mutex asked_mutex;
  registry->set_control_hook([&](const Asker&, std::string label, core::Oneshot<bool>::Sender reply) {
    EXPECT_EQ(label, "Оля · 123-456-789");
    std::lock_guard lock(asked_mutex);
    asked.push_back(std::move(reply));
  });
  // With the share paused the request is turned down without a question.
  s->view->paused.store(true);
  EXPECT_EQ(answer(), ControlReply::Unavailable);
  s->view->paused.store(false);
  EXPECT_EQ(answer(), ControlReply::Asked);
  EXPECT_EQ(answer(), std::nullopt);  // one question at a time
  {
    std::lock_guard lock(asked_mutex);
    asked.at(0).send(false);
  }
  // The reply is sent by a task on the runtime. The next line reads the queue without waiting, so
  // the answer has to be queued before the pending flag is cleared.
  ASSERT_TRUE(test::wait_until([&] { return !s->control_request_pending.load(); }));
  EXPECT_EQ(only<wire::hm::ControlAnswer>(*s).at(0).state, ControlReply::Refused);
  EXPECT_EQ(answer(), ControlReply::Refused);  // within the cool-down
  // Refusals repeat without a new question until the cool-down is over; after 10 s on this clock
  // the hook is asked again.
  clock.advance(10s);
  EXPECT_EQ(answer(), ControlReply::Asked);
  // The conditions are checked again when the answer arrives. A yes given while one window is
  // shared is turned into a refusal, and control is not granted.
  s->view->window_id.store(77);  // a window is shown by the time of the answer
  {
    std::lock_guard lock(asked_mutex);
    asked.at(1).send(true);
  }
  ASSERT_TRUE(test::wait_until([&] { return !s->control_request_pending.load(); }));
  EXPECT_FALSE(s->control_granted.load());
  EXPECT_EQ(only<wire::hm::ControlAnswer>(*s).at(0).state, ControlReply::Refused);
  s->view->window_id.store(0);
  s->control_granted.store(true);
  s->view->control_enabled.store(true);
  EXPECT_EQ(answer(), ControlReply::Granted);
}

TEST_F(Registry, FileOffers) {
  auto files = add(gate::k_right_files, 1);
  auto none = add(gate::k_right_view, 2);
  int asked = 0;
  // Says yes twice over: to this offer and to later ones in the session. The counter shows that
  // the second batch is accepted without another question.
  registry->set_files_hook([&](FilesQuestion q) {
    ++asked;
    q.reply.send(FilesAnswer{true, true});
  });
  // Runs the whole exchange to its end before returning, so the answer is already queued when it
  // is read.
  auto offer = [&](const std::shared_ptr<HostSession>& s, std::uint32_t batch, std::uint32_t count) {
    wire::Offer o;
    o.batch = batch;
    o.count = count;
    core::block_on(rt.executor(), answer_file_offer(s, registry, "зритель", o));
    return only<wire::hm::OfferAnswer>(*s).at(0);
  };
  // The right is checked before the question, and so is the count: 0 and 100001 are refused while
  // 100000 passes. The user has not been asked about any of the refused offers.
  EXPECT_EQ(offer(none, 1, 1).text, "передача файлов не разрешена");
  EXPECT_EQ(offer(files, 1, 0).text, "неверное описание файлов");
  EXPECT_EQ(offer(files, 1, 100001).text, "неверное описание файлов");
  EXPECT_EQ(asked, 0);
  auto ok = offer(files, 1, 100000);
  EXPECT_TRUE(ok.accepted);
  EXPECT_EQ(ok.text, macos::folder_label(macos::downloads_dir())) << "the folder as it is named here";
  EXPECT_EQ(asked, 1);
  // No folder from the front end: the user's downloads folder, never a
  // path relative to whatever the working directory is.
  auto accepted = files->incoming->find_batch(1);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->dest, macos::downloads_dir());
  EXPECT_TRUE(accepted->dest.is_absolute());
  EXPECT_EQ(accepted->expected, 100000u);
  // Batch 1 is still open from the accepted offer, so its number cannot be used again, although
  // the count of 5 is fine.
  EXPECT_EQ(offer(files, 1, 5).text, "неверное описание файлов");  // batch number taken
  EXPECT_TRUE(offer(files, 2, 5).accepted);                        // accepted without asking now
  EXPECT_EQ(asked, 1);
}

TEST_F(Registry, CallQuestionAfterTheCallEndedStartsNothing) {
  auto s = add(gate::k_right_view, 1);
  SessionCall asking;
  asking.state = wire::CallStatus::Asking;
  s->set_call(asking);
  auto [tx, rx] = core::Oneshot<bool>::make();
  auto question = std::make_shared<CallQuestion>();
  s->set_call(SessionCall{});  // the viewer hung up meanwhile
  // The yes is already waiting when the coroutine starts, but the call is no longer in the Asking
  // state. A late yes must not start a call that the viewer has given up.
  tx.send(true);
  core::block_on(rt.executor(), answer_call_offer(s, registry, std::move(rx), question));
  EXPECT_EQ(s->call_snapshot()->state, wire::CallStatus::NoCall);
  EXPECT_TRUE(drain(*s).empty());

  // The sender stays alive and unused, so the cancelled question is what ends the wait. The state
  // remains Asking, because changing it is left to whoever cancels.
  auto [tx2, rx2] = core::Oneshot<bool>::make();
  auto cancelled = std::make_shared<CallQuestion>();
  s->set_call(asking);
  cancelled->cancel();
  core::block_on(rt.executor(), answer_call_offer(s, registry, std::move(rx2), cancelled));
  EXPECT_EQ(s->call_snapshot()->state, wire::CallStatus::Asking);
}

// A viewer turning its call on and off: each call asks, naming its session
// and viewer; past a few at once one a second is asked and the others are
// dropped unasked, while every hang-up ends what is asked.
TEST_F(Registry, CallTogglesAskAtALimitedRate) {
  auto s = add(gate::k_right_view, 7);
  s->set_call(SessionCall{});
  auto [tx, rx] = make_input_channel();
  auto r = reader_for(s, tx);
  std::mutex m;
  std::vector<Asker> askers;
  // Records who asks and lets the reply sender go at once, so no question here is ever answered
  // with a yes.
  registry->set_call_hook([&](const Asker& a, std::string, core::Oneshot<bool>::Sender) {
    std::lock_guard lock(m);
    askers.push_back(a);
  });
  // Turns the call on and off the given number of times and returns how many questions have been
  // asked in all, not just in this round.
  auto toggle = [&](int times) {
    for (int i = 0; i < times; ++i) {
      apply_viewer_msg(r, wire::vm::AudioState{false, true});
      apply_viewer_msg(r, wire::vm::AudioState{false, false});
    }
    std::lock_guard lock(m);
    return askers.size();
  };
  // The clock stands still during the 50 calls, so just the initial burst gets through. One
  // interval later a single further question is allowed, and the other 49 are dropped.
  EXPECT_EQ(toggle(50), k_call_changes_burst);
  EXPECT_EQ(askers.at(0).session, 7u);
  EXPECT_EQ(askers.at(0).peer, key_of(7));
  clock.advance(k_call_change_every);
  EXPECT_EQ(toggle(50), k_call_changes_burst + 1);
  EXPECT_EQ(s->call_snapshot()->state, wire::CallStatus::NoCall);
  EXPECT_FALSE(s->has_call_question());
  // A dropped call is no question, and the viewer hears no call started.
  drain(*s);
  apply_viewer_msg(r, wire::vm::AudioState{false, true});
  const auto told = only<wire::hm::CallState>(*s);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].status, wire::CallStatus::NoCall);
  EXPECT_EQ(askers.size(), k_call_changes_burst + 1);
  // The questions' tasks end before the runtime does.
  EXPECT_TRUE(test::wait_until([&] { return s->tasks.size() == 0 && clock.sleepers() == 0; }));
}

// Ending a call: nothing in a session without call state or without a call;
// in every other state the pending question is cancelled, the state goes
// to 0 and the viewer is told so.
TEST_F(Registry, EndCallByState) {
  struct Case {
    CallStatus state;
    bool told;
  };
  const Case cases[] = {{CallStatus::NoCall, false},
                        {CallStatus::Asking, true},
                        {CallStatus::Running, true},
                        {CallStatus::Declined, true},
                        {CallStatus::Failed, true}};
  // Each case has a session with its own id, because end_call picks by id. After the five cases
  // the next free one is 6, used for the files session.
  std::uint64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.state));
    auto s = add(gate::k_right_view, id);
    s->set_call(SessionCall{});
    auto question = std::make_shared<CallQuestion>();
    // The question is registered in the NoCall case too, to show that ending a call that does not
    // exist leaves it alone.
    ASSERT_TRUE(s->ask_call(*registry->env().calls, question));
    SessionCall call;
    call.state = c.state;
    // Set after the question is registered, so that the state named by the case is the one
    // end_call finds.
    s->set_call(call);
    drain(*s);
    end_call(*registry, id++);
    EXPECT_EQ(s->call_snapshot()->state, wire::CallStatus::NoCall);
    EXPECT_EQ(question->done.load(), c.told);
    EXPECT_EQ(s->has_call_question(), !c.told);
    const auto sent = only<wire::hm::CallState>(*s);
    ASSERT_EQ(sent.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(sent[0].status, wire::CallStatus::NoCall);
      EXPECT_TRUE(sent[0].muted);  // no call hub: the microphone reads muted
    }
  }
  auto without = add(gate::k_right_files, id);
  end_call(*registry, id);
  EXPECT_FALSE(without->has_call());
  EXPECT_TRUE(drain(*without).empty());
}

TEST_F(Registry, InputStateRows) {
  auto s = add(gate::k_right_view | gate::k_right_input, 1);
  // Reads only the state. Each step below adds a reason and leaves the earlier ones in force, so
  // the order of the steps is the order of precedence: control switched off outranks one window,
  // then the secure display, then no picture, then the problem text.
  auto state = [&](bool owner) { return input_state_of(*s, owner).first; };
  EXPECT_EQ(state(false), InputApplied::Applied);
  EXPECT_EQ(state(true), InputApplied::OwnerActive);
  s->set_input_problem("нет доступа");
  EXPECT_EQ(input_state_of(*s, false), (std::pair<InputApplied, std::string>{InputApplied::Refused, "нет доступа"}));
  s->view->viewer_picture_off.store(true);
  EXPECT_EQ(state(false), InputApplied::NoPicture);
  s->view->secure_display.store(true);
  EXPECT_EQ(state(false), InputApplied::SecureDisplay);
  s->view->window_id.store(3);
  EXPECT_EQ(state(false), InputApplied::OneWindow);
  s->view->control_enabled.store(false);
  EXPECT_EQ(state(false), InputApplied::NoControl);
}

TEST(Texts, EndedRights) {
  struct Case {
    std::uint64_t mask;
    bool granted;
    const char* text;
  };
  using namespace gate;
  // Viewing is named when no other listed right goes with it, and so is not mentioned beside
  // control or files. A call right beside viewing is left out, and control given during the
  // session is named as given on request.
  for (const auto& c : {Case{k_right_view, false, "только просмотр"}, Case{k_right_files, false, "только файлы"},
                        Case{k_right_call_only | k_right_clipboard, false, "звонок, буфер обмена"},
                        Case{k_right_view | k_right_input | k_right_clipboard | k_right_files, false,
                             "управление, буфер обмена, файлы"},
                        Case{k_right_view, true, "управление по просьбе"},
                        Case{k_right_view | k_right_call_only, false, "только просмотр"}}) {
    EXPECT_EQ(ended_rights_text(SessionRights::from_mask(c.mask), c.granted), c.text) << c.mask;
  }
  EXPECT_EQ(session_label("ключ ab", "", ""), "ключ ab");
  EXPECT_EQ(session_label("1", "", "через сервер"), "1 · через сервер");
  // 125 s is split into 2 min and 5 s.
  EXPECT_EQ(session_ended_line(125), "  ○  Сессия завершена (2 мин 5 с).\n");
}

TEST(Texts, ConsentByEnvironment) {
  ConsentRequest q{"", std::nullopt, "abcd", true, "12 34"};
  // Just the exact value 1 allows. 11 shows that a longer value starting the same way does not
  // count, and the null entry stands for the variable being unset.
  for (const char* value : std::array<const char*, 3>{"1", "11", nullptr}) {
    if (value) {
      setenv("ZAVC_AUTO_ALLOW", value, 1);
    } else {
      unsetenv("ZAVC_AUTO_ALLOW");
    }
    std::string out;
    bool allowed = ask_consent(
        q, [&](std::string_view t) { out += t; }, core::TestHooks::from_env());
    EXPECT_EQ(allowed, value && std::string_view(value) == "1");
    EXPECT_NE(out.find("Компьютер без ID (ключ abcd)"), std::string::npos);
    EXPECT_NE(out.find("Назвался: не указано"), std::string::npos);
    EXPECT_NE(out.find(allowed ? "\n→ разрешено (ZAVC_AUTO_ALLOW=1)\n" : "\n→ отклонено\n"), std::string::npos);
  }
  // The environment belongs to the whole process, so the variable is removed for the tests that
  // run after this one.
  unsetenv("ZAVC_AUTO_ALLOW");
}

TEST(DropPoint, OnTheSelectedMonitor) {
  Monitor m;
  m.x = -1920;
  m.width = 1920;
  m.height = 1080;
  std::vector<Monitor> ms{m};
  // Positions run from 0 to 65535 across the monitor, and the largest one falls on the last pixel:
  // -1920 + 1919 = -1 across and 1079 down. With one monitor, index 1 gives no point instead of a
  // wrong one.
  EXPECT_EQ(drop_point(ms, 0, 65535, 65535), (std::pair<std::int32_t, std::int32_t>{-1, 1079}));
  EXPECT_EQ(drop_point(ms, 1, 0, 0), std::nullopt);
}

}  // namespace
}  // namespace zavc::host

namespace zavc::host {
namespace {

// A call port without sound: starting and ending a call just set its state, and the microphone
// flag is whatever the test stores. The flag is atomic because tasks on the runtime read it while
// the test's thread writes it.
class CountingCalls final : public CallPort {
 public:
  bool mic_muted() override { return muted.load(); }
  void add_listener(std::function<void()> l) override { listeners.push_back(std::move(l)); }
  void call_started(SessionCall& c) override { c.state = wire::CallStatus::Running; }
  void call_ended(SessionCall& c, calls::LegEnd) override { c.state = wire::CallStatus::NoCall; }
  void set_identity(SessionCall&) override {}
  void set_participants(const calls::CallLinkHandle&, const std::vector<wire::CallPeer>&) override {}
  void set_names(const calls::CallLinkHandle&, const std::vector<std::string>&) override {}
  Result<audio::SystemSound> start_computer_sound(const SessionCall&) override { return fail("нет"); }
  void feed_audio(const calls::CallLinkHandle&, std::uint8_t, std::uint16_t, std::span<const std::uint8_t>) override {}
  std::atomic<bool> muted{true};
  std::vector<std::function<void()>> listeners;
};

// The call state goes to sessions in a running call only when the
// microphone flag differs from the one last told; the list is redrawn on
// every change; a dropped registry makes the listener do nothing.
TEST(CallsListener, TellsOnlyChanges) {
  core::Runtime rt(1);
  auto calls = std::make_shared<CountingCalls>();
  HostEnv env;
  env.calls = calls;
  env.workers = std::make_shared<NoWorkers>();
  auto registry = HostSessions::create(env);
  std::atomic<int> redraws{0};
  registry->set_observer([&](std::vector<HostSessionInfo>) { ++redraws; });
  HostSession::Setup setup;
  setup.rights = SessionRights::from_mask(gate::k_right_view);
  auto s = std::make_shared<HostSession>(setup);
  SessionCall running;
  running.state = wire::CallStatus::Running;
  s->set_call(running);
  registry->add(HostSessionEntry{{}, "x", s});
  // The first change expects a count of exactly 1, so adding the session beforehand must leave the
  // count at 0.
  registry->set_runtime(rt.executor(), nullptr);
  auto listener = calls_listener(registry);

  // Sets the flag, runs the listener and waits for the redraw before it empties the queue. This
  // relies on the viewer's message being queued before the observer is called.
  auto change = [&](bool muted, int expect_redraws) {
    calls->muted.store(muted);
    listener();
    EXPECT_TRUE(test::wait_until([&] { return redraws.load() == expect_redraws; }));
    std::vector<wire::hm::CallState> sent;
    while (auto m = s->queue->try_pop()) sent.push_back(std::get<wire::hm::CallState>(*m));
    return sent;
  };
  EXPECT_TRUE(change(true, 1).empty());  // the remembered value starts as muted
  auto sent = change(false, 2);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].muted);
  EXPECT_EQ(sent[0].status, wire::CallStatus::Running);
  EXPECT_TRUE(change(false, 3).empty());

  // A change made on a runtime worker (a leg joining from the reader) is
  // handled by a task of its own.
  calls->muted.store(true);
  // The listener is passed as an argument and not captured: a coroutine keeps copies of its
  // parameters, while captures would live in the temporary lambda.
  core::block_on(rt.executor(), [](std::function<void()> l) -> core::Task<void> {
    l();
    co_return;
  }(listener));
  EXPECT_TRUE(test::wait_until([&] { return redraws.load() == 4; }));
  auto m = s->queue->try_pop();
  ASSERT_TRUE(m);
  EXPECT_TRUE(std::get<wire::hm::CallState>(*m).muted);

  // The listener does not keep the registry alive, so this ends it. Shutting the runtime down
  // before the last check makes sure that no task can still raise the count.
  registry.reset();
  listener();  // nothing to refresh
  rt.shutdown();
  EXPECT_EQ(redraws.load(), 4);
}

}  // namespace
}  // namespace zavc::host

namespace zavc::host {
namespace {

// The desktop workers read and write the records their run gave them: the
// owner's mouse, its watcher and the frames; another run's stay untouched.
TEST(DesktopWorkers, UseTheRecordsTheyAreGiven) {
  VirtualThreadClock clock;
  // Builds the records of one run. The frames refer to the activity object, so both go into the
  // same HostState, and the vector passed in has to outlive that state.
  auto make = [&clock](std::vector<mac_frame::FrameRequest>& drawn) {
    auto activity = std::make_shared<OwnerActivity>(clock);
    auto frames = std::make_shared<ShareFrames>([] { return std::vector<macos::DisplayInfo>{}; },
                                                [&drawn](mac_frame::FrameRequest r) { drawn.push_back(r); }, *activity);
    return HostState{activity, std::make_shared<PromptWindows>(), frames};
  };
  std::vector<mac_frame::FrameRequest> drawn, other_drawn;
  const HostState state = make(drawn), other = make(other_drawn);
  auto workers = desktop_workers(state);
  auto others = desktop_workers(other);

  state.activity->owner_moved();
  EXPECT_TRUE(workers->owner_active());
  EXPECT_FALSE(others->owner_active());
  // There are no sessions and so no areas, yet one request is drawn: the owner's activity alone
  // changes the frame, and it comes out grey.
  workers->update_share_frames({});
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_TRUE(drawn[0].grey);
  EXPECT_TRUE(other_drawn.empty());

  {
    // The returned object stands for the watch: the counter is 1 while it lives and falls back to
    // 0 when the block ends.
    auto use = workers->watch_owner();
    ASSERT_TRUE(use) << use.error().full();
    EXPECT_EQ(state.activity->watchers_running.load(), 1u);
    EXPECT_EQ(other.activity->watchers_running.load(), 0u);
  }
  EXPECT_EQ(state.activity->watchers_running.load(), 0u);
}

}  // namespace
}  // namespace zavc::host
