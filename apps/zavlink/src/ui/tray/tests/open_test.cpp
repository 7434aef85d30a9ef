// The tray area on the UI thread: "Открыть Zavlink" goes to the call first
// during one and raises the window again once the window manager has placed
// it; a host-session snapshot rebuilds the menu at once, with no poll.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QTest>

#include "area/testing/fakes.hpp"
#include "host/session.hpp"
#include "model/call_registry.hpp"
#include "model/host_windows.hpp"
#include "model/session_registry.hpp"
#include "ui/tray/tray_area.hpp"
#include "zavc/platform/tray.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::tray {
namespace {

// The main window as a log of what was done to it, with the time of each raise.
class LoggedFront final : public FrontWindow {
 public:
  // The log is borrowed, so the vector has to outlive this object; the test declares it before the
  // model. The clock runs from construction, which is earlier than the open it measures, so the
  // times in raised_ms are counted from slightly before the first raise.
  explicit LoggedFront(std::vector<std::string>& done) : done_(done) { clock_.start(); }
  void show() override { done_.push_back("show"); }
  void raise() override {
    done_.push_back("raise");
    raised_ms.push_back(clock_.elapsed());
  }
  std::vector<qint64> raised_ms;

 private:
  std::vector<std::string>& done_;
  QElapsedTimer clock_;
};

// Writes into the same log as LoggedFront, so one vector shows the order across the call view and
// the window. Only bring_back leaves a trace.
class CallView final : public model::CallViewRequests {
 public:
  explicit CallView(std::vector<std::string>& done) : done_(done) {}
  bool in_sight() const override { return false; }
  void drop_files(const std::vector<std::string>&) override {}
  void call_placed(const std::string&) override {}
  void call_dropped() override {}
  void bring_back() override { done_.push_back("call"); }

 private:
  std::vector<std::string>& done_;
};

// Runs the same opening twice, without and with a running host call, and compares the log right
// after the call and again after the delayed raise.
TEST(TrayOpen, GoesToTheCallDuringOneAndRaisesAgainAfter150Ms) {
  ui::test::ensure_gui();
  for (const bool in_call : {false, true}) {
    SCOPED_TRACE(in_call ? "in a call" : "no call");
    std::vector<std::string> done;
    TrayModel model;
    model.calls = std::make_shared<model::CallRegistry>();
    model::CallState s;
    s.side = model::CallSide::Host;
    s.id = 4;
    s.phase = model::CallPhase::Running;
    auto call = std::make_shared<area::testing::FakeCall>(s);
    // Only the registry differs between the two passes. The call view is set in both, so a missing
    // "call" entry in the first pass shows that the running call decides, not whether a view
    // exists.
    if (in_call) model.calls->add(call);
    model.requests.call_view = std::make_shared<CallView>(done);
    auto front = std::make_shared<LoggedFront>(done);
    model.front = front;
    open_main_window(model);
    const std::vector<std::string> first =
        in_call ? std::vector<std::string>{"call", "show", "raise"} : std::vector<std::string>{"show", "raise"};
    EXPECT_EQ(done, first);
    // The second raise comes from a timer, so the event loop has to turn. This returns as soon as
    // the raise is logged, and 5000 ms is only the limit.
    QTRY_VERIFY_WITH_TIMEOUT(front->raised_ms.size() == 2, 5000);
    // The clock started before the timer was armed, so a raise that waited its full 150 ms can't
    // read less here.
    EXPECT_GE(front->raised_ms[1], 150);
    EXPECT_EQ(done.back(), "raise");
    // Exactly one entry more: 2 + 1 = 3 without a call, 3 + 1 = 4 with one. A second "show" or a
    // second trip to the call view would fail here.
    EXPECT_EQ(done.size(), first.size() + 1);
  }
}

// "Выйти из Zavlink" ends the run at once outside a call; during one it
// asks first, and only a yes ends it.
TEST(TrayQuit, DuringACallItAsksFirst) {
  // Keeps the answer instead of calling it, so the test can look at the state between the question
  // and the reply.
  struct Quitting final : QuitRequest {
    void ask(std::function<void(bool)> answer) override { asked.push_back(std::move(answer)); }
    void quit() override { ++quits; }
    std::vector<std::function<void(bool)>> asked;
    int quits = 0;
  };
  TrayModel model;
  model.calls = std::make_shared<model::CallRegistry>();
  auto quitting = std::make_shared<Quitting>();
  model.quitting = quitting;
  // The registry exists but is empty, which has to count as no call.
  quit_from_tray(model);
  EXPECT_EQ(quitting->quits, 1) << "no call: no question";
  EXPECT_TRUE(quitting->asked.empty());

  model::CallState s;
  s.side = model::CallSide::Host;
  s.id = 2;
  s.phase = model::CallPhase::Running;
  auto call = std::make_shared<area::testing::FakeCall>(s);
  model.calls->add(call);
  // "No" goes first because it must leave everything as it was: the same call then asks again for
  // "yes". The count enters the loop at 1 from the quit above, stays 1 after "no" and becomes 2
  // after "yes".
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    const int before = quitting->quits;
    quit_from_tray(model);
    ASSERT_EQ(quitting->asked.size(), 1u);
    EXPECT_EQ(quitting->quits, before) << "nothing before the answer";
    // Taken out and cleared before it is called, so the next pass again finds exactly one
    // question.
    auto answer = std::move(quitting->asked.front());
    quitting->asked.clear();
    answer(yes);
    EXPECT_EQ(quitting->quits, before + (yes ? 1 : 0));
  }
}

// Quitting ends every call this program is in, so each asks first: a
// session window's as well as the main window's, a host session's, a leg's.
TEST(TrayQuit, EveryCallThisProgramIsInAsks) {
  using model::CallPhase;
  using model::CallSide;
  // Never answers, so a case that asks must end with no quit at all.
  struct Quitting final : QuitRequest {
    void ask(std::function<void(bool)>) override { ++asked; }
    void quit() override { ++quits; }
    int asked = 0;
    int quits = 0;
  };
  // Neighbouring rows differ in little, to pin what decides: a host session with phase None asks
  // when call_session is set and quits at once when it isn't, and a viewer asks while ringing but
  // not once declined or failed.
  struct Case {
    const char* what;
    CallSide side;
    CallPhase phase;
    bool in_call_view;
    bool call_session;
    bool asks;
  } cases[] = {
      {"a session window's call", CallSide::Viewer, CallPhase::Running, false, false, true},
      {"a session window's call ringing", CallSide::Viewer, CallPhase::Asking, false, false, true},
      {"the main window's call", CallSide::Viewer, CallPhase::Running, true, true, true},
      {"a host session's call", CallSide::Host, CallPhase::Running, false, false, true},
      {"a host session opened for a call", CallSide::Host, CallPhase::None, false, true, true},
      {"a computer added to the call", CallSide::Leg, CallPhase::Running, false, false, true},
      {"a call being placed", CallSide::Outgoing, CallPhase::None, false, false, true},
      {"a session window whose call was declined", CallSide::Viewer, CallPhase::Declined, false, false, false},
      {"a session window whose call failed", CallSide::Viewer, CallPhase::Failed, false, false, false},
      {"a session window without a call", CallSide::Viewer, CallPhase::None, false, false, false},
      {"a host session without a call", CallSide::Host, CallPhase::None, false, false, false},
  };
  // A new registry for each row, so a call from one row can't make the next one ask.
  for (const auto& c : cases) {
    model::CallState s;
    s.id = 3;
    s.side = c.side;
    s.phase = c.phase;
    s.in_call_view = c.in_call_view;
    s.call_session = c.call_session;
    TrayModel model;
    model.calls = std::make_shared<model::CallRegistry>();
    auto call = std::make_shared<area::testing::FakeCall>(s);
    model.calls->add(call);
    auto quitting = std::make_shared<Quitting>();
    model.quitting = quitting;
    quit_from_tray(model);
    EXPECT_EQ(quitting->asked, c.asks ? 1 : 0) << c.what;
    EXPECT_EQ(quitting->quits, c.asks ? 0 : 1) << c.what;
  }
}

// Compares whole labels with the entries last published. Rebuilding publishes them before it
// returns, so no event loop turn is needed first.
bool lists(const std::string& label) {
  const auto entries = mac_tray::menu_entries();
  return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.label == label; });
}

TEST(TrayArea, AHostSessionSnapshotRebuildsTheMenuAtOnce) {
  ui::test::ensure_gui();
  area::Context context;
  context.main_window = *ui::MainWindow::create();
  // Runs the handed-over function on the spot, so a delivered snapshot doesn't wait for the event
  // loop.
  context.host_updates = area::HostUpdates::create([](std::function<void()> fn) {
    fn();
    return true;
  });
  context.calls = std::make_shared<model::CallRegistry>();
  context.session_list = std::make_shared<model::SessionRegistry>();
  context.host_windows = std::make_shared<model::HostWindows>();
  TrayArea tray;
  area::NetworkHooks hooks;
  // The host sessions and the data folder stay unset in this context; start skips what is null.
  ASSERT_TRUE(tray.start(context, hooks));
  EXPECT_FALSE(lists("← Аня · 482 913 053"));

  host::HostSessionInfo info;
  // The label ends in "· по IP" while the expected menu line stops after the number, so the test
  // also pins that the line is shortened.
  info.label = "Аня · 482 913 053 · по IP";
  info.session_id = 7;
  info.share_status = wire::ShareStatus::Showing;
  // No event loop turn, no poll: the snapshot itself rebuilds.
  context.host_updates->deliver_sessions({info});
  EXPECT_TRUE(lists("← Аня · 482 913 053"));
  EXPECT_TRUE(lists("    Отключить от этого компьютера"));
  // A snapshot replaces the whole list, so an empty one takes the line away again.
  context.host_updates->deliver_sessions({});
  EXPECT_FALSE(lists("← Аня · 482 913 053"));
  tray.shutdown();
}

}  // namespace
}  // namespace zavc::ui::tray
