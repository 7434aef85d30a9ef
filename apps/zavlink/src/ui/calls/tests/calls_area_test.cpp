// The call view's area on a real main window: what its buttons reach in
// the rest of the run.
#include "ui/calls/calls_area.hpp"

#include <gtest/gtest.h>

#include "area/host_updates.hpp"
#include "model/call.hpp"
#include "model/call_registry.hpp"
#include "model/host_windows.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::calls_ui {
namespace {

class CallsAreaTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    loop_.emplace();
    auto made = ui::MainWindow::create();
    ASSERT_TRUE(made) << made.error().full();
    context_.main_window = *made;
    context_.executor = rt_.executor();
    context_.data_dir = dir_.path();
    context_.calls = std::make_shared<model::CallRegistry>();
    context_.host_windows = std::make_shared<model::HostWindows>();
    context_.host_updates = area::HostUpdates::create([](std::function<void()> fn) { return ui::post(std::move(fn)); });
    ASSERT_TRUE(area_->start(context_, hooks_));
  }
  void TearDown() override {
    area_->shutdown();
    settle();
    loop_.reset();
    UiTest::TearDown();
  }

  zavc::test::TempDir dir_;
  core::Runtime rt_{1};
  std::optional<ui::LoopScope> loop_;
  area::Context context_;
  area::NetworkHooks hooks_;
  std::shared_ptr<CallsArea> area_ = std::make_shared<CallsArea>();
};

// "Сменить источник" opens the host's picker in its switch mode, through
// the one way the panel and the tray open it too.
TEST_F(CallsAreaTest, ChangeSourceOpensThePickerToSwitch) {
  std::vector<std::tuple<bool, quint64, bool>> wanted;
  QObject::connect(
      context_.host_windows.get(), &model::HostWindows::picker_wanted, context_.host_windows.get(),
      [&](bool for_session, quint64 session, bool change) { wanted.emplace_back(for_session, session, change); });
  Q_EMIT context_.main_window->ui_state().call_control_action();
  settle();
  EXPECT_EQ(wanted, (std::vector<std::tuple<bool, quint64, bool>>{{false, 0, true}}));
}

// A viewer call the call view shows; it keeps the files it is asked to send.
class FilesCall final : public model::EndOnlyCall {
 public:
  model::CallState state() const override {
    model::CallState s;
    s.id = 3;
    s.in_call_view = true;
    s.phase = model::CallPhase::Running;
    s.link = model::CallLink::Direct;
    s.files = model::Files::Available;
    s.peer_name = "Анна";
    return s;
  }
  void hang_up() override {}
  model::Handed send_files(std::vector<std::string> paths) override {
    sent.push_back(std::move(paths));
    return model::Handed::Shown;
  }
  std::vector<std::vector<std::string>> sent;
};

// Files dropped on the main window during a call reach the call, all of
// one drop together and in its order.
TEST_F(CallsAreaTest, FilesDroppedDuringACallGoToIt) {
  auto call = std::make_shared<FilesCall>();
  context_.calls->add(call);
  area_->controller()->refresh();
  ASSERT_EQ(context_.main_window->ui_state().call_phase(), ui::CallPhase::InCall);
  context_.calls->drop_files_on_call({QStringLiteral("/tmp/b.txt"), QStringLiteral("/tmp/a.txt")});
  settle();
  EXPECT_EQ(call->sent, (std::vector<std::vector<std::string>>{{"/tmp/b.txt", "/tmp/a.txt"}}));
}

// The connect card's call attempt shows in the call view until it is
// dropped without a session.
TEST_F(CallsAreaTest, TheConnectCardsCallAttemptShowsUntilItIsDropped) {
  const ui::UiState& state = context_.main_window->ui_state();
  ASSERT_EQ(state.call_phase(), ui::CallPhase::None);
  context_.calls->note_call_placed("482 913 053");
  settle();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::Calling);
  context_.calls->note_call_dropped();
  settle();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::None);
}

}  // namespace
}  // namespace zavc::ui::calls_ui
