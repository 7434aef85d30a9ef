// The call view over a real session window, as the connect card opens one
// for a call: the stage's pointer and key input goes through the window's call and
// the session's input gates to the link, the stage's size reaches the host
// as the picture size asked, and the window's close says how the call ended.
// The session is the window's fake ports; what it sends is read as bytes.
#include <QImage>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/call_registry.hpp"
#include "model/session_registry.hpp"
#include "ui/calls/call_ui.hpp"
#include "ui/session_window/session_windows.hpp"
#include "ui/session_window/testing/fake_ports.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The main window as the call view reaches it: its pixels and the word it
// shows when a call ended.
class MainWindowSeen final : public ui::calls_ui::CallWindow {
 public:
  void show_call_page() override {}
  void raise() override {}
  void set_full_screen(bool) override {}
  bool screen_focus() const override { return true; }
  void set_screen_focus(bool) override {}
  bool in_sight() const override { return true; }
  bool call_view_in_sight() const override { return true; }
  void call_ended_notice(const std::string& text) override { notices.push_back(text); }
  double pixel_ratio() const override { return ratio; }

  double ratio = 1;
  std::vector<std::string> notices;
};

class CallViewSessionTest : public ui::test::UiTest {
 public:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    loop_.emplace();
    windows_->shared().calls = calls_;
    windows_->shared().session_list = list_;
    ui::calls_ui::CallPorts ports;
    ports.calls = calls_;
    ports.session_list = list_;
    ports.window = main_;
    view_ = ui::calls_ui::CallController::create(&state_, std::move(ports));
  }
  void TearDown() override {
    windows_->close_all_windows();
    settle();
    view_.reset();
    loop_.reset();
    UiTest::TearDown();
  }

  // The connect card's call window, its call running and shown in the call view.
  std::uint64_t open_call(bool control_right) {
    auto fake = ui::session_window::testing::fake_session_ports();
    rx_ = std::move(fake.sent);
    gate_ = fake.ports.input_gate;
    connection_ = fake.connection;
    ui::session_window::SessionWindowRequest request;
    request.peer_name = "Анна";
    request.call = true;
    request.mirrored = true;
    request.control_right = control_right;
    auto key = windows_->open_with_ports(request, fake.ports, std::make_shared<viewer::PictureSlot<QImage>>());
    EXPECT_TRUE(key) << key.error().full();
    if (!key) return 0;
    wire::hm::CallState running;
    running.status = wire::CallStatus::Running;
    windows_->apply_event(*key, running);
    view_->refresh();
    EXPECT_EQ(view_->phase().kind, ui::calls_ui::PhaseKind::ViewerCall);
    sent();
    return *key;
  }

  // A key of the main window as its stage hands it on.
  void stage_key(std::uint32_t code, const std::string& text, bool down) {
    view_->share().on_stage_input({.kind = model::StageInput::Kind::Key, .down = down, .key = code, .text = text});
  }

  // Everything the window queued for its host since the last call, as bytes.
  std::vector<Bytes> sent() {
    std::vector<wire::ViewerMsg> msgs;
    rx_.take_ready(msgs);
    std::vector<Bytes> out;
    for (const auto& m : msgs) {
      Bytes b;
      EXPECT_TRUE(wire::encode_viewer_msg(m, b));
      out.push_back(b);
    }
    return out;
  }

  std::optional<ui::LoopScope> loop_;
  std::shared_ptr<model::CallRegistry> calls_ = std::make_shared<model::CallRegistry>();
  std::shared_ptr<model::SessionRegistry> list_ = std::make_shared<model::SessionRegistry>();
  std::shared_ptr<ui::session_window::SessionWindows> windows_ = ui::session_window::SessionWindows::create();
  std::shared_ptr<MainWindowSeen> main_ = std::make_shared<MainWindowSeen>();
  ui::UiState state_{nullptr};
  std::shared_ptr<ui::calls_ui::CallController> view_;
  viewer::MsgQueue::Receiver rx_;
  std::shared_ptr<std::atomic<bool>> gate_;
  std::shared_ptr<ui::session_window::testing::FakeConnection> connection_;
};

// The stage's pointer, buttons, wheel and keys reach the host only while this side
// may control the peer: the session's right opens its input gate, and the
// window's control switch holds its own.
TEST_F(CallViewSessionTest, TheStagesPointerAndKeysReachTheLinkThroughTheGates) {
  struct Step {
    const char* what;
    std::function<void(ui::UiState&)> act;
    std::vector<Bytes> bytes;
  };
  const std::vector<Step> steps = {
      {"move to the middle",
       [](ui::UiState& s) { Q_EMIT s.stage_pointer_moved(0.5f, 0.5f); },
       {{1, 0x80, 0x00, 0x80, 0x00}}},
      {"the same place again", [](ui::UiState& s) { Q_EMIT s.stage_pointer_moved(0.5f, 0.5f); }, {}},
      {"left press", [](ui::UiState& s) { Q_EMIT s.stage_pointer_button(1, true); }, {{2, 1, 1}}},
      {"cancelled: released", [](ui::UiState& s) { Q_EMIT s.stage_pointer_button(0, false); }, {{2, 1, 0}}},
      {"a wheel step", [](ui::UiState& s) { Q_EMIT s.stage_pointer_scrolled(0, 60); }, {{3, 0, 0, 0, 1}}},
      {"a key down", [this](ui::UiState&) { stage_key(38, "a", true); }, {{4, 0, 0x41, 1}}},
      {"and up", [this](ui::UiState&) { stage_key(38, "a", false); }, {{4, 0, 0x41, 0}}},
      {"a character without a key", [this](ui::UiState&) { stage_key(255, "Ё", true); }, {{16, 0, 2, 0xD0, 0x81}}},
  };
  const std::uint64_t key = open_call(true);
  ASSERT_NE(key, 0u);
  EXPECT_TRUE(gate_->load()) << "the session's right opens its gate";
  for (const auto& step : steps) {
    step.act(state_);
    EXPECT_EQ(sent(), step.bytes) << step.what;
  }
  view_->share().on_stage_input({.kind = model::StageInput::Kind::LetGo});
  EXPECT_EQ(sent(), std::vector<Bytes>{{5}}) << "the stage lost the keys: the held ones go up";

  // The window's control switched off, as its button does: the stage's
  // input stops at it.
  windows_->facade(key)->set_control_enabled(false);
  Q_EMIT windows_->facade(key)->control_toggled(false);
  EXPECT_EQ(sent(), std::vector<Bytes>{{5}}) << "the held keys and buttons let go";
  for (const auto& step : steps) step.act(state_);
  EXPECT_EQ(sent(), std::vector<Bytes>{}) << "control off in the window";
  windows_->close_all_windows();
  settle();

  // A session without the right: nothing goes, the gate stays shut.
  open_call(false);
  EXPECT_FALSE(gate_->load());
  for (const auto& step : steps) step.act(state_);
  EXPECT_EQ(sent(), std::vector<Bytes>{}) << "no right to control";
}

// The peer's picture is asked at the stage's size in the main window's
// pixels, not at the hidden window's own; every resize asks again, a size
// under 64 px asks nothing, and the window's own fit box is not asked meanwhile.
TEST_F(CallViewSessionTest, AResizedStageAsksThePeerForItsSize) {
  const std::uint64_t key = open_call(true);
  ASSERT_NE(key, 0u);
  ui::session_window::SessionPicture& picture = windows_->find(key)->picture();
  main_->ratio = 2;
  struct Step {
    float width, height;
    std::vector<Bytes> bytes;
  };
  for (const Step& step : {
           Step{758, 434, {{17, 0x05, 0xEC, 0x03, 0x64}}},   // 1516 × 868
           Step{1000, 434, {{17, 0x07, 0xD0, 0x03, 0x64}}},  // 2000 × 868
           Step{1000, 20, {}},                               // under 64 px
           Step{1000, 434, {}},                              // the size asked already
       }) {
    state_.set_stage_width(step.width);
    state_.set_stage_height(step.height);
    picture.view_size_tick();  // the window's size timer, come due
    EXPECT_EQ(sent(), step.bytes) << step.width << "x" << step.height;
  }
  windows_->facade(key)->set_window_width(1400);
  windows_->facade(key)->set_window_height(860);
  picture.view_size_tick();
  EXPECT_EQ(sent(), std::vector<Bytes>{}) << "the hidden window's fit box is not asked";
}

// The call view's word on the end of its call follows the session's close:
// a lost link is said to be lost, a call the peer ended is said to be left.
TEST_F(CallViewSessionTest, TheCallsEndIsToldByHowItsSessionClosed) {
  struct Case {
    const char* close_text;
    bool lost;
    const char* word;
  } cases[] = {
      {"Связь с компьютером потеряна.", true, "Связь с компьютером потеряна."},
      // The flag tells, not the words: a lost link read by another text.
      {"Превышено время ожидания.", true, "Связь с компьютером потеряна."},
      {"Звонок завершён.", false, "Звонок завершён — собеседник Анна вышел"},
      {"Сеанс разорван на том компьютере.", false, "Звонок завершён — собеседник Анна вышел"},
  };
  for (const auto& c : cases) {
    main_->notices.clear();
    const std::uint64_t key = open_call(false);
    ASSERT_NE(key, 0u);
    windows_->apply_event(key, viewer::Closed{std::string(c.close_text), c.lost});
    settle();
    view_->refresh();
    EXPECT_EQ(main_->notices, std::vector<std::string>{c.word}) << c.close_text;
  }
}

}  // namespace
}  // namespace zavc::app
