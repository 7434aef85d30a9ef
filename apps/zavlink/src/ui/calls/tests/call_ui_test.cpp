// The call controller on fakes: the session windows, the host sessions, the
// pool and the timers are the test's own, so every step runs in the test's
// order. UiState is the real one the call view reads.
#include "ui/calls/call_ui.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::calls;
using Kind = WindowAction::Kind;

namespace {

struct Sent {
  std::uint64_t key;
  Kind kind;
  bool on;
  std::string text;
  bool operator==(const Sent&) const = default;
};

struct Timer {
  std::chrono::milliseconds after;
  std::function<void()> fire;
};

struct CallFixture : ::testing::Test {
  ui::UiState state{nullptr};
  core::ManualClock clock{core::WallTime(std::chrono::seconds(1'700'000'000))};
  std::vector<WindowView> windows;
  std::vector<HostView> hosts;
  std::vector<Sent> sent;
  std::vector<std::string> window_statuses;
  std::vector<std::string> host_lines;
  std::size_t host_chat_takers = 1;
  std::vector<std::pair<std::string, std::uint64_t>> host_actions;
  std::vector<bool> host_mics;
  int cancelled = 0;
  BookPairs book;
  int book_reads = 0;
  std::deque<std::function<void()>> jobs;
  std::vector<Timer> timers;
  std::shared_ptr<CallController> calls;

  void SetUp() override {
    ui::test::ensure_gui();
    ui::test::check_model(state.call_messages());
    CallPorts p;
    p.windows = [this] { return windows; };
    p.window_action = [this](std::uint64_t key, const WindowAction& a) {
      sent.push_back({key, a.kind, a.on, a.text});
      // The window's own switch follows, as the session window's does.
      for (auto& w : windows) {
        if (w.key == key && a.kind == Kind::Mic) w.mic_on = a.on;
      }
    };
    p.window_status = [this](const std::string& t) { window_statuses.push_back(t); };
    p.host_sessions = [this] { return hosts; };
    p.end_host_call = [this](std::uint64_t id) { host_actions.emplace_back("end_call", id); };
    p.close_host_session = [this](std::uint64_t id) { host_actions.emplace_back("close", id); };
    p.host_chat = [this](const std::string& t) {
      host_lines.push_back(t);
      return host_chat_takers;
    };
    p.host_mic = [this](bool on) { host_mics.push_back(on); };
    p.cancel_connection = [this] { ++cancelled; };
    p.read_book = [this] {
      ++book_reads;
      return book;
    };
    p.background = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    p.post = [this](std::function<void()> fn) {
      jobs.push_back(std::move(fn));
      return true;
    };
    p.after = [this](std::chrono::milliseconds ms, std::function<void()> fn) { timers.push_back({ms, std::move(fn)}); };
    p.clock = &clock;
    p.utc_offset = [] { return std::int64_t{0}; };
    calls = CallController::create(&state, std::move(p));
  }

  void drain() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }

  // The call's own session window, as the connect card opens it.
  WindowView call_window(std::uint64_t key, int call_state) {
    WindowView w;
    w.key = key;
    w.shown_in_main = true;
    w.call_state = call_state;
    w.peer_name = "123-456-789";
    w.connecting = false;
    return w;
  }

  std::vector<std::pair<std::string, int>> chat() {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& r : state.call_messages().rows()) out.emplace_back(r.text.toStdString(), r.state);
    return out;
  }
};

TEST_F(CallFixture, PlacingACallShowsTheTargetThenTheBooksName) {
  book = {{"123456789", "Анна"}};
  calls->start_outgoing(" 123-456-789 ");
  EXPECT_EQ(calls->phase().kind, PhaseKind::Outgoing);
  EXPECT_EQ(state.call_phase(), ui::CallPhase::Calling);
  EXPECT_EQ(state.peer_name(), QStringLiteral("123 456 789"));
  EXPECT_EQ(state.peer_detail(), QString()) << "the target is the label: no second line";
  EXPECT_FALSE(state.can_add_participant());

  drain();  // the book was read off the UI thread
  EXPECT_EQ(book_reads, 1);
  EXPECT_EQ(state.peer_name(), QStringLiteral("Анна"));
  EXPECT_EQ(state.peer_detail(), QStringLiteral("123 456 789"));
  EXPECT_EQ(state.peer_initials(), QStringLiteral("А"));

  clock.advance(std::chrono::seconds(3));
  calls->refresh();
  EXPECT_EQ(state.call_seconds(), 3);
}

TEST_F(CallFixture, LinesTypedWhileCallingAreSentOnceInOrderWhenTheCallConnects) {
  calls->start_outgoing("123456789");
  state.set_chat_draft(QStringLiteral("  первая  "));
  calls->on_send_chat(state.chat_draft());
  EXPECT_EQ(state.chat_draft(), QString()) << "the field is emptied";
  calls->on_send_chat(QStringLiteral("вторая"));
  state.set_chat_draft(QStringLiteral("   "));
  calls->on_send_chat(state.chat_draft());
  EXPECT_EQ(state.chat_draft(), QStringLiteral("   ")) << "blanks only: nothing happens, the field keeps them";
  EXPECT_EQ(chat(), (std::vector<std::pair<std::string, int>>{{"первая", 4}, {"вторая", 4}}));
  EXPECT_TRUE(sent.empty()) << "nothing goes out before the call connects";

  windows = {call_window(7, 1)};
  calls->refresh();
  EXPECT_EQ(calls->phase(), (Phase{PhaseKind::ViewerCall, 7}));
  EXPECT_EQ(sent, (std::vector<Sent>{{7, Kind::Chat, false, "первая"}, {7, Kind::Chat, false, "вторая"}}));
  const auto rows = chat();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first, "Звонок начат в 22:13") << "the start line stands above the queued lines";
  EXPECT_EQ(rows[1], (std::pair<std::string, int>{"первая", 1}));
  EXPECT_EQ(rows[2], (std::pair<std::string, int>{"вторая", 1}));

  windows[0].call_state = 2;
  calls->refresh();
  calls->refresh();
  EXPECT_EQ(sent.size(), 2u) << "sent once";
  EXPECT_EQ(state.link_status(), QStringLiteral("Связь установлена"));
  EXPECT_TRUE(state.link_indicator());
  EXPECT_EQ(state.call_phase(), ui::CallPhase::InCall);
}

TEST_F(CallFixture, TheMicrophoneChoiceMadeWhileCallingReachesTheWindowOnce) {
  calls->start_outgoing("123456789");
  calls->on_mic_switched(false);
  EXPECT_TRUE(sent.empty());
  windows = {call_window(3, 1)};
  calls->refresh();
  calls->refresh();
  EXPECT_EQ(sent, (std::vector<Sent>{{3, Kind::Mic, false, ""}}));
  EXPECT_FALSE(state.mic_on());
}

TEST_F(CallFixture, CancellingDropsTheQueuedLinesAndTheMicrophoneChoice) {
  calls->start_outgoing("123456789");
  calls->on_send_chat(QStringLiteral("раз"));
  calls->on_send_chat(QStringLiteral("два"));
  calls->on_mic_switched(false);
  calls->forget_outgoing_call();
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);
  EXPECT_EQ(state.call_phase(), ui::CallPhase::None);
  const auto record = calls->snapshot();
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->deferred_texts.empty());
  EXPECT_FALSE(record->mic_choice);
  EXPECT_FALSE(record->outgoing);

  // A later call starts clean: nothing of the first one goes out.
  calls->start_outgoing("123456789");
  windows = {call_window(1, 1)};
  calls->refresh();
  EXPECT_TRUE(sent.empty());
}

TEST_F(CallFixture, HangUpByPhase) {
  // Idle: only the pass runs.
  calls->on_hang_up();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(cancelled, 0);

  // Placing a call: the connect attempt is aborted and the call forgotten.
  calls->start_outgoing("123456789");
  calls->on_hang_up();
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);

  // A viewer call: the window stops showing this screen and closes.
  windows = {call_window(5, 2)};
  calls->refresh();
  ASSERT_EQ(calls->phase(), (Phase{PhaseKind::ViewerCall, 5}));
  calls->on_hang_up();
  EXPECT_EQ(sent, (std::vector<Sent>{{5, Kind::StopOwnShare, false, ""}, {5, Kind::Close, false, ""}}));
  EXPECT_EQ(cancelled, 1);

  // A host call: the session opened for the call closes, a screen session
  // only leaves the call, one that is only asked is left alone.
  windows.clear();
  hosts = {{11, "Анна · напрямую", true, 2, true},
           {12, "Борис · напрямую", false, 2, true},
           {13, "Вера · напрямую", false, 1, true}};
  calls->refresh();
  ASSERT_EQ(calls->phase().kind, PhaseKind::HostCall);
  sent.clear();
  calls->on_hang_up();
  EXPECT_EQ(host_actions, (std::vector<std::pair<std::string, std::uint64_t>>{{"close", 11}, {"end_call", 12}}));
  EXPECT_TRUE(sent.empty());
}

TEST_F(CallFixture, AStatusGoesAfterSixSecondsUnlessReplaced) {
  calls->show_status("Звоним 123456789…");
  EXPECT_EQ(state.info_text(), QStringLiteral("Звоним 123456789…"));
  EXPECT_TRUE(timers.empty()) << "a text ending with … stays until the next";

  calls->show_status("Участник не ответил");
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].after, std::chrono::seconds(6));
  calls->show_status("Участник добавлен");
  ASSERT_EQ(timers.size(), 2u);
  timers[0].fire();  // the first timer finds another status: it clears nothing
  EXPECT_EQ(state.info_text(), QStringLiteral("Участник добавлен"));
  timers[1].fire();
  EXPECT_EQ(state.info_text(), QString());
  EXPECT_EQ(window_statuses,
            (std::vector<std::string>{"Звоним 123456789…", "Участник не ответил", "Участник добавлен", ""}));
  calls->show_status("");
  EXPECT_EQ(timers.size(), 2u) << "an empty status starts no timer";
}

TEST_F(CallFixture, AHostCallsHeaderReadsTheBookOffTheUiThreadAtMostEveryFiveSeconds) {
  book = {{"123456789", "Анна"}};
  hosts = {{1, "123-456-789 · 987 654 321 · напрямую", true, 1, true}};
  calls->refresh();
  EXPECT_EQ(calls->phase().kind, PhaseKind::HostCall);
  EXPECT_EQ(state.peer_name(), QStringLiteral("123 456 789")) << "the label until the book is read";
  EXPECT_EQ(state.link_status(), QStringLiteral("Соединяю…"));
  drain();
  EXPECT_EQ(book_reads, 1);
  EXPECT_EQ(state.peer_name(), QStringLiteral("Анна"));
  EXPECT_EQ(state.peer_detail(), QStringLiteral("987 654 321"));
  EXPECT_EQ(state.route_text(), QStringLiteral("напрямую"));

  for (int i = 0; i < 20; ++i) {
    clock.advance(std::chrono::milliseconds(200));
    calls->refresh();
    drain();
  }
  EXPECT_EQ(book_reads, 1) << "four seconds: the copy is used";
  clock.advance(std::chrono::seconds(2));
  calls->refresh();
  drain();
  EXPECT_EQ(book_reads, 2);

  hosts[0].call_state = 2;
  hosts[0].label = "Борис";
  calls->refresh();
  EXPECT_EQ(state.link_status(), QStringLiteral("Связь установлена"));
  EXPECT_EQ(state.route_text(), QStringLiteral("через сервер"));
  EXPECT_EQ(state.peer_detail(), QString());
  EXPECT_TRUE(state.can_add_participant());
}

TEST_F(CallFixture, HostCallChatAndMicrophone) {
  hosts = {{1, "Анна", true, 2, true}};
  calls->refresh();
  calls->on_send_chat(QStringLiteral("  привет  "));
  EXPECT_EQ(host_lines, (std::vector<std::string>{"привет"}));
  host_chat_takers = 0;
  calls->on_send_chat(QStringLiteral("ещё"));
  const auto rows = chat();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].first, "привет");
  EXPECT_EQ(rows[2].first, "Сообщение не отправлено: у собеседника нет чата");
  EXPECT_EQ(state.call_messages().rows()[2].kind, 0);

  state.set_chat_panel_open(false);
  calls->host_chat_received("Анна", "ответ");
  calls->host_chat_received("Анна", "и ещё");
  EXPECT_EQ(state.unread_chat_count(), 2);
  state.set_chat_panel_open(true);
  calls->on_chat_panel_toggled(true);
  EXPECT_EQ(state.unread_chat_count(), 0);

  calls->on_mic_switched(false);
  EXPECT_EQ(host_mics, (std::vector<bool>{false}));
}

TEST_F(CallFixture, TheEndOfTheCallClosesItsWindowAndLeavesFullScreen) {
  calls->start_outgoing("123456789");
  windows = {call_window(4, 2)};
  calls->refresh();
  state.set_full_screen(true);
  windows[0].call_state = 0;  // the host ended the call
  calls->refresh();
  EXPECT_EQ(calls->phase().kind, PhaseKind::Idle);
  EXPECT_EQ(state.call_phase(), ui::CallPhase::None);
  EXPECT_FALSE(state.full_screen());
  EXPECT_EQ(sent, (std::vector<Sent>{{4, Kind::Close, false, ""}}));
}

TEST_F(CallFixture, AnActionRaisedByThePassIsNotLost) {
  hosts = {{1, "Анна", true, 2, true}};
  // A property change that raises an action from inside the pass.
  QObject::connect(&state, &ui::UiState::peer_name_changed, &state, [this] { calls->on_mic_switched(false); });
  calls->refresh();
  EXPECT_EQ(host_mics, (std::vector<bool>{false})) << "the pass writes the view outside the record's hold";
}

}  // namespace
