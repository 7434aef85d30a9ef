// Picture-in-picture: its size and place by table, then the controller on a
// fake session window: out and back, the picture and the call followed,
// the microphone and end-call buttons, full screen left first, and the
// window system's close putting the picture back.
#include <QQuickWindow>
#include <QSignalSpy>

#include "model/call_registry.hpp"
#include "ui/pip/pip_controller.hpp"
#include "zavc/ui/pip_window.hpp"
#include "zavc/ui/session_window.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::pip;

TEST(PipSize, FromThePicturesShape) {
  struct Case {
    int w, h;
    QSize size;
  } cases[] = {{0, 0, {480, 270}},       {1920, 1080, {480, 270}}, {1024, 768, {480, 360}}, {1080, 1920, {480, 400}},
               {3840, 1080, {480, 150}}, {-5, 3, {480, 270}},      {16, 9, {480, 270}},     {1280, 1024, {480, 384}}};
  for (const auto& c : cases) EXPECT_EQ(ui::pip_window_size(c.w, c.h), c.size) << c.w << "×" << c.h;
}

TEST(PipPlace, BottomRightOfTheMainDisplay) {
  using M = macos::MonitorChoice;
  using P = std::optional<std::pair<std::int64_t, std::int64_t>>;
  struct Case {
    std::vector<M> monitors;
    int height;
    double scale;
    P at;
  } cases[] = {
      {{{"a", 0, 0, 1920, 1080, 60, true, 1}}, 270, 1.0, P{{1416, 738}}},
      {{{"a", 0, 0, 2880, 1800, 60, true, 1}}, 270, 2.0, P{{1872, 1116}}},
      {{{"l", 0, 0, 1280, 1024, 60, false, 1}, {"r", 1280, 0, 1920, 1080, 60, true, 2}}, 400, 1.0, P{{2696, 608}}},
      {{{"l", 0, 0, 1280, 1024, 60, false, 1}}, 270, 1.0, std::nullopt},
      {{}, 270, 1.0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pip_position(c.monitors, c.height, c.scale), c.at) << c.monitors.size();
}

namespace {

// The session window's call: its microphone is the facade's, as the real one's.
class FacadeCall final : public model::Call {
 public:
  explicit FacadeCall(ui::SessionWindowFacade& f) : f_(f) {}
  model::CallState state() const override {
    model::CallState s;
    s.id = 7;
    s.phase = f_.call_state() == ui::CallStatus::Running ? model::CallPhase::Running : model::CallPhase::None;
    s.mic = f_.mic_on() ? model::Microphone::On : model::Microphone::Off;
    return s;
  }
  void hang_up() override { ++hung_up; }
  void set_mic(bool on) override { f_.set_mic_on(on); }
  void send_chat(const std::string&) override {}
  void send_files(std::vector<std::string>) override {}
  void request_control() override {}
  void take_control_back() override {}
  void show_screen(bool) override {}
  void stage_input(const model::StageInput&) override {}
  int hung_up = 0;

 private:
  ui::SessionWindowFacade& f_;
};

class PipControllerTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    session.set_peer_name(QStringLiteral("Анна (482-913-053)"));
    session_window = std::make_unique<QQuickWindow>();
    session_window->resize(600, 400);
    session_window->show();
    PipPorts ports;
    ports.facade = [this](std::uint64_t key) { return key == 7 ? &session : nullptr; };
    ports.window = [this](std::uint64_t key) { return key == 7 ? session_window.get() : nullptr; };
    ports.monitors = [] {
      return Result<std::vector<macos::MonitorChoice>>(
          std::vector<macos::MonitorChoice>{{"a", 0, 0, 1920, 1080, 60, true, 1}});
    };
    ports.calls = calls;
    calls->add(call);
    pip = PipController::create(std::move(ports));
  }
  void TearDown() override {
    pip.reset();
    session_window.reset();
    settle();
    UiTest::TearDown();
  }

  ui::SessionWindowFacade session;
  std::shared_ptr<model::CallRegistry> calls = std::make_shared<model::CallRegistry>();
  std::shared_ptr<FacadeCall> call = std::make_shared<FacadeCall>(session);
  std::unique_ptr<QQuickWindow> session_window;
  std::shared_ptr<PipController> pip;
};

}  // namespace

TEST_F(PipControllerTest, OutAndBackFollowingThePictureAndTheCall) {
  pip->toggle(99);
  EXPECT_FALSE(pip->active(99)) << "no such session window: nothing";

  session.set_fullscreen(true);
  pip->toggle(7);
  ASSERT_TRUE(pip->active(7));
  QQuickWindow& w = pip->window(7)->window();
  ui::PipWindowFacade& f = *pip->facade(7);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.size(), QSize(480, 270)) << "no picture yet";
  EXPECT_EQ(w.position(), QPoint(1920 - 24 - 480, 1080 - 72 - 270));
  EXPECT_EQ(w.title(), "Zavlink — Анна (482 913 053)");
  EXPECT_FALSE(session_window->isVisible());
  EXPECT_TRUE(session.screen_detached());
  EXPECT_FALSE(session.fullscreen()) << "full screen is left first";

  QImage frame(1024, 768, QImage::Format_RGB32);
  frame.fill(Qt::darkCyan);
  session.set_remote_frame(frame);
  session.set_frame_width(1024);
  session.set_frame_height(768);
  session.set_call_state(ui::CallStatus::Running);
  EXPECT_EQ(f.frame_width(), 1024);
  EXPECT_EQ(f.frame().cacheKey(), frame.cacheKey());
  EXPECT_TRUE(f.in_call());

  // The buttons act on the session's call, its end through the registry.
  QSignalSpy hanging_up(calls.get(), &model::CallRegistry::hanging_up);
  Q_EMIT f.toggle_mic();
  EXPECT_FALSE(session.mic_on());
  EXPECT_FALSE(f.mic_on());
  Q_EMIT f.end_call();
  ASSERT_EQ(hanging_up.size(), 1);
  EXPECT_EQ(hanging_up[0][1].toULongLong(), 7u);
  EXPECT_EQ(call->hung_up, 1);
  EXPECT_FALSE(f.in_call());

  Q_EMIT f.return_to_session();
  settle();
  EXPECT_FALSE(pip->active(7));
  EXPECT_TRUE(session_window->isVisible());
  EXPECT_FALSE(session.screen_detached());

  // Out again with the 4:3 picture; the window system's close puts it back.
  pip->toggle(7);
  ASSERT_TRUE(pip->active(7));
  EXPECT_EQ(pip->window(7)->window().size(), QSize(480, 360));
  pip->window(7)->window().close();
  settle();
  EXPECT_FALSE(pip->active(7));
  EXPECT_TRUE(session_window->isVisible());
}
