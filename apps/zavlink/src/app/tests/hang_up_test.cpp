// Every place that shows "Завершить" ends its call the one way: through the
// run's call registry, which hands it to that call's hang_up. One case per
// place, each with the area's own controller over the registry; the calls
// are fakes that count their ends, except the session window's, which is
// the window's own.
#include <QQuickWindow>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/call_registry.hpp"
#include "model/session_registry.hpp"
#include "ui/calls/call_ui.hpp"
#include "ui/panel/panel_controller.hpp"
#include "ui/pip/pip_controller.hpp"
#include "ui/session_window/session_windows.hpp"
#include "ui/session_window/testing/fake_ports.hpp"
#include "ui/tray/tray_area.hpp"
#include "zavc/ui/pip_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/session_panel.hpp"
#include "zavc/ui/session_window.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::app {
namespace {

using model::CallSide;

// A hang-up only adds to the count: the state stays as given and the call doesn't leave the
// registry by itself. A place that ended its call twice would show as 2, and whoever adds such a
// call has to remove it.
class CountedCall final : public model::EndOnlyCall {
 public:
  explicit CountedCall(model::CallState s) : s_(std::move(s)) {}
  model::CallState state() const override { return s_; }
  void hang_up() override { ++ends; }
  int ends = 0;

 private:
  model::CallState s_;
};

// The two ids differ, so a place that ends a call under the wrong id fails the id check.
constexpr std::uint64_t k_viewer = 5;
constexpr std::uint64_t k_host = 9;

class HangUpTest : public ui::test::UiTest {
 public:
  void SetUp() override {
    UiTest::SetUp();
    // Qt platform plugins without window size hints, such as offscreen, log a warning with this
    // word.
    allow_warning("propagateSizeHints");
    loop_.emplace();
  }
  void TearDown() override {
    // Windows go first, and settle() runs while loop_ still exists, so work left over from closing
    // them has a loop to run in. The rest undoes SetUp() in reverse.
    windows_->close_all_windows();
    settle();
    loop_.reset();
    UiTest::TearDown();
  }

  // A running call on the given side in the registry.
  std::shared_ptr<CountedCall> add_call(CallSide side, std::uint64_t id) {
    model::CallState s;
    s.id = id;
    s.side = side;
    s.phase = model::CallPhase::Running;
    s.call_session = true;
    // Set for viewer calls only; a host call is registered with it false.
    s.in_call_view = side == CallSide::Viewer;
    auto c = std::make_shared<CountedCall>(s);
    calls_->add(c);
    // The fixture shares ownership, so a call outlives its removal from the registry and lasts
    // until the fixture is destroyed.
    held_.push_back(c);
    return c;
  }

  // Optional because it has to start after UiTest::SetUp() and end before UiTest::TearDown(); a
  // plain member would span both.
  std::optional<ui::LoopScope> loop_;
  std::shared_ptr<model::CallRegistry> calls_ = std::make_shared<model::CallRegistry>();
  std::shared_ptr<model::SessionRegistry> list_ = std::make_shared<model::SessionRegistry>();
  std::shared_ptr<ui::session_window::SessionWindows> windows_ = ui::session_window::SessionWindows::create();
  std::vector<std::shared_ptr<model::Call>> held_;
};

TEST_F(HangUpTest, EveryEndCallButtonReachesTheCallsHangUp) {
  // The places build controllers of unrelated types. A shared_ptr<void> still destroys its object
  // as the type it was made with, so one vector can hold them all.
  struct Place {
    const char* name;
    CallSide side;
    // Sets up the place over the registry, presses its "Завершить", and
    // keeps what it built alive until the check. Returns the id pressed.
    std::function<std::uint64_t(HangUpTest&, std::vector<std::shared_ptr<void>>&)> press;
  };
  const Place places[] = {
      {"call view, a viewer call", CallSide::Viewer,
       [](HangUpTest& t, auto& keep) {
         auto state = std::make_shared<ui::UiState>(nullptr);
         ui::calls_ui::CallPorts ports;
         ports.calls = t.calls_;
         auto c = ui::calls_ui::CallController::create(state.get(), std::move(ports));
         // The hang_up signal below carries no id, so the controller must know the call by then.
         // The call was registered before this controller was made, hence the explicit refresh.
         c->refresh();
         Q_EMIT state->hang_up();
         // The controller was given a bare pointer to the state, so both are kept.
         keep.push_back(state);
         keep.push_back(c);
         return k_viewer;
       }},
      {"call view, a host call", CallSide::Host,
       [](HangUpTest& t, auto& keep) {
         auto state = std::make_shared<ui::UiState>(nullptr);
         ui::calls_ui::CallPorts ports;
         ports.calls = t.calls_;
         auto c = ui::calls_ui::CallController::create(state.get(), std::move(ports));
         // The same signal as for the viewer call; only the side and id of the registered call
         // differ.
         c->refresh();
         Q_EMIT state->hang_up();
         keep.push_back(state);
         keep.push_back(c);
         return k_host;
       }},
      {"picture-in-picture", CallSide::Viewer,
       [](HangUpTest& t, auto& keep) {
         ui::pip::PipPorts ports;
         ports.monitors = [] {
           return Result<std::vector<macos::MonitorChoice>>(
               std::vector<macos::MonitorChoice>{{"a", 0, 0, 1920, 1080, 60, true, 1}});
         };
         ports.calls = t.calls_;
         ports.sessions = t.list_;
         auto pip = ui::pip::PipController::create(std::move(ports));
         pip->toggle(k_viewer);
         // Without a facade nothing is emitted, and the case fails on the count of signals (0
         // instead of 1) rather than on a null pointer.
         if (auto* f = pip->facade(k_viewer)) Q_EMIT f->end_call();
         keep.push_back(pip);
         return k_viewer;
       }},
      {"session panel", CallSide::Host,
       [](HangUpTest& t, auto& keep) {
         ui::panel::PanelDeps deps;
         deps.calls = t.calls_;
         deps.screens = ui::panel::fixed_screens({{"a", 0, 0, 1920, 1080, 60, true, 1}});
         auto panel = ui::panel::PanelController::create(std::move(deps));
         host::HostSessionInfo call;
         // Must equal the id add_call() registered: the panel is fed from this record, while the
         // end is looked for in the registry.
         call.session_id = k_host;
         call.label = "482-913-053";
         // A call with this screen shown: the panel is up.
         call.view = true;
         call.share_status = host::ShareStatus::Showing;
         call.call_state = host::CallStatus::Running;
         panel->update({call});
         if (auto* f = panel->facade()) Q_EMIT f->end_call();
         keep.push_back(panel);
         return k_host;
       }},
      {"tray, a viewer's call", CallSide::Viewer,
       [](HangUpTest& t, auto&) {
         ui::tray::TrayModel to;
         to.sessions = t.list_;
         to.calls = t.calls_;
         ui::tray::carry_out({ui::tray::ActionKind::EndViewerCall, k_viewer}, to);
         return k_viewer;
       }},
      {"tray, a host call", CallSide::Host,
       [](HangUpTest& t, auto&) {
         ui::tray::TrayModel to;
         to.calls = t.calls_;
         ui::tray::carry_out({ui::tray::ActionKind::HostEndCall, k_host}, to);
         return k_host;
       }},
      {"tray, every call", CallSide::Host,
       [](HangUpTest& t, auto&) {
         ui::tray::TrayModel to;
         to.calls = t.calls_;
         // No id is passed. The signal is still expected to carry 9, since the host call is the
         // only one registered at this point.
         ui::tray::carry_out({ui::tray::ActionKind::EndAllCalls}, to);
         return k_host;
       }},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    auto call = add_call(p.side, p.side == CallSide::Viewer ? k_viewer : k_host);
    // A new spy for each place, so the count starts at zero.
    QSignalSpy ended(calls_.get(), &model::CallRegistry::hanging_up);
    std::vector<std::shared_ptr<void>> keep;
    const std::uint64_t id = p.press(*this, keep);
    // Stops the test here, as the lines below index the first signal. Its arguments are the side,
    // then the id.
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0][0].toInt(), static_cast<int>(p.side));
    EXPECT_EQ(ended[0][1].toULongLong(), id);
    EXPECT_EQ(call->ends, 1);
    // The fake stays registered after its end. Left there, it would share its id with a later
    // place's call (5 and 9 are reused), and "every call" would find more than one.
    calls_->remove(p.side, id);
    // The place's objects go before settle(), so what their destruction leaves queued runs before
    // the next place is built.
    keep.clear();
    settle();
  }
}

// The session window's own call button, on a window opened for a call: its
// end goes through the registry to the window's call, which closes the
// session the call was opened for.
TEST_F(HangUpTest, TheSessionWindowsCallButtonEndsItsCallThroughTheRegistry) {
  // Set before the window is opened, because opening it is what must enter the call and the
  // session in these two registries, as the checks after it require.
  windows_->shared().calls = calls_;
  windows_->shared().session_list = list_;
  auto fake = ui::session_window::testing::fake_session_ports();
  auto& ports = fake.ports;
  // A reference into the fake connection, so the check at the end reads the count as it is then;
  // `fake` has to live until that point.
  const int& ends = fake.connection->ends;
  ui::session_window::SessionWindowRequest request;
  request.peer_name = "Анна";
  request.call = true;
  request.mirrored = true;
  auto key = windows_->open_with_ports(request, ports, std::make_shared<viewer::PictureSlot<QImage>>());
  ASSERT_TRUE(key) << key.error().full();
  ASSERT_TRUE(calls_->find(CallSide::Viewer, *key));
  ASSERT_TRUE(list_->find(*key));
  // The peer's status event moves the registered call to Running, so the button press below ends a
  // running call.
  wire::hm::CallState running;
  running.status = wire::CallStatus::Running;
  windows_->apply_event(*key, running);
  ASSERT_EQ(calls_->state(CallSide::Viewer, *key)->phase, model::CallPhase::Running);

  QSignalSpy ended(calls_.get(), &model::CallRegistry::hanging_up);
  Q_EMIT windows_->facade(*key)->call_button_clicked();
  ASSERT_EQ(ended.size(), 1);
  EXPECT_EQ(ended[0][1].toULongLong(), *key);
  // Checked straight after the click with no settle() between, so the session's end and both
  // removals have to happen within the signal itself.
  EXPECT_EQ(ends, 1) << "the call's session ended with it";
  EXPECT_FALSE(calls_->find(CallSide::Viewer, *key)) << "its call left the registry";
  EXPECT_FALSE(list_->find(*key));
}

}  // namespace
}  // namespace zavc::app
