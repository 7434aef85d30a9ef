// The call view's area on a real main window: what its buttons reach in
// the rest of the run.
#include "area/testing/context.hpp"
#include "ui/calls/calls_area.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "area/host_updates.hpp"
#include "model/call.hpp"
#include "model/call_registry.hpp"
#include "model/requests.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::calls_ui {
namespace {

// The picker as the picker's area answers it: each request as asked.
struct PickerAsked final : model::PickerRequests {
  std::vector<std::pair<std::optional<std::uint64_t>, bool>> opened;
  void open(std::optional<std::uint64_t> session, bool change) override { opened.emplace_back(session, change); }
  void open_own(std::uint64_t, const std::string&, Chosen) override {}
};

class CallsAreaTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    loop_.emplace();
    auto made = ui::MainWindow::create();
    ASSERT_TRUE(made) << made.error().full();
    context_ = area::testing::make_context(dir_.path(), rt_.executor());
    context_.main_window = *made;
    context_.requests.picker = picker_;
    area_->offer(context_.requests);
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
  std::shared_ptr<PickerAsked> picker_ = std::make_shared<PickerAsked>();
  std::shared_ptr<CallsArea> area_ = std::make_shared<CallsArea>();
};

// "Сменить источник" opens the host's picker in its switch mode, through
// the one way the panel and the tray open it too.
TEST_F(CallsAreaTest, ChangeSourceOpensThePickerToSwitch) {
  Q_EMIT context_.main_window->ui_state().call_control_action();
  settle();
  EXPECT_EQ(picker_->opened, (std::vector<std::pair<std::optional<std::uint64_t>, bool>>{{std::nullopt, true}}));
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
  context_.requests.call_view->drop_files({"/tmp/b.txt", "/tmp/a.txt"});
  settle();
  EXPECT_EQ(call->sent, (std::vector<std::vector<std::string>>{{"/tmp/b.txt", "/tmp/a.txt"}}));
}

// The connect card's call attempt shows in the call view until it is
// dropped without a session.
TEST_F(CallsAreaTest, TheConnectCardsCallAttemptShowsUntilItIsDropped) {
  const ui::UiState& state = context_.main_window->ui_state();
  ASSERT_EQ(state.call_phase(), ui::CallPhase::None);
  context_.requests.call_view->call_placed("482 913 053");
  settle();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::Calling);
  context_.requests.call_view->call_dropped();
  settle();
  EXPECT_EQ(state.call_phase(), ui::CallPhase::None);
}

}  // namespace
}  // namespace zavc::ui::calls_ui
