// Picture-in-picture: its size and place by table, then the controller over
// a fake call and session window: out and back, the published picture and
// the call's state followed, the microphone and end-call buttons, and the
// window system's close putting the picture back, and the size it tells
// the session window for the host.
#include <QQuickWindow>
#include <QSignalSpy>
#include <cmath>

#include "model/call_registry.hpp"
#include "ui/pip/pip_controller.hpp"
#include "zavc/ui/pip_window.hpp"
#include "model/session_registry.hpp"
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

// The session window's call as its controller owns it: the state changes
// are told to the registry, as the real one's are.
class FakeCall final : public model::EndOnlyCall {
 public:
  explicit FakeCall(model::CallRegistry& calls) : calls_(calls) {
    s.id = 7;
    s.peer_name = "Анна (482 913 053)";
  }
  model::CallState state() const override { return s; }
  void hang_up() override { ++hung_up; }
  void set_mic(bool on) override {
    s.mic = on ? model::Microphone::On : model::Microphone::Off;
    calls_.touch();
  }
  void change(model::CallState next) {
    s = std::move(next);
    calls_.touch();
  }
  model::CallState s;
  int hung_up = 0;

 private:
  model::CallRegistry& calls_;
};

// The session window: hidden while its picture is out.
class FakeSession final : public model::Session {
 public:
  explicit FakeSession(QQuickWindow& w) : w_(w) {}
  model::SessionEntry entry() const override { return {.key = 7}; }
  void reopen() override {}
  void close_session() override {}
  void set_picture_out(bool out) override {
    picture_out = out;
    w_.setVisible(!out);
  }
  void set_out_size(model::PictureSize size) override { out_sizes.push_back(size); }
  bool picture_out = false;
  std::vector<model::PictureSize> out_sizes;

 private:
  QQuickWindow& w_;
};

class PipControllerTest : public ui::test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    session_window = std::make_unique<QQuickWindow>();
    session_window->resize(600, 400);
    session_window->show();
    session = std::make_shared<FakeSession>(*session_window);
    PipPorts ports;
    ports.monitors = [] {
      return Result<std::vector<macos::MonitorChoice>>(
          std::vector<macos::MonitorChoice>{{"a", 0, 0, 1920, 1080, 60, true, 1}});
    };
    ports.calls = calls;
    ports.sessions = sessions;
    calls->add(call);
    sessions->add(session);
    pip = PipController::create(std::move(ports));
  }
  void TearDown() override {
    pip.reset();
    session_window.reset();
    settle();
    UiTest::TearDown();
  }

  std::shared_ptr<model::CallRegistry> calls = std::make_shared<model::CallRegistry>();
  std::shared_ptr<model::SessionRegistry> sessions = std::make_shared<model::SessionRegistry>();
  std::shared_ptr<FakeCall> call = std::make_shared<FakeCall>(*calls);
  std::unique_ptr<QQuickWindow> session_window;
  std::shared_ptr<FakeSession> session;
  std::shared_ptr<PipController> pip;
};

}  // namespace

TEST_F(PipControllerTest, OutAndBackFollowingThePictureAndTheCall) {
  pip->toggle(99);
  EXPECT_FALSE(pip->active(99)) << "no such call: nothing";

  // A still screen sends no new picture: the last one shows at once.
  QImage still(640, 400, QImage::Format_RGB32);
  still.fill(Qt::darkRed);
  calls->publish_picture(7, still);
  pip->toggle(7);
  ASSERT_TRUE(pip->active(7));
  QQuickWindow& w = pip->window(7)->window();
  ui::PipWindowFacade& f = *pip->facade(7);
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.size(), QSize(480, 270)) << "no picture size in the call yet";
  EXPECT_EQ(w.position(), QPoint(1920 - 24 - 480, 1080 - 72 - 270));
  EXPECT_EQ(w.title(), "Zavlink — Анна (482 913 053)");
  EXPECT_EQ(f.frame().cacheKey(), still.cacheKey());
  EXPECT_FALSE(session_window->isVisible());
  EXPECT_TRUE(session->picture_out);

  QImage frame(1024, 768, QImage::Format_RGB32);
  frame.fill(Qt::darkCyan);
  calls->publish_picture(8, still);
  calls->publish_picture(7, frame);
  model::CallState running = call->s;
  running.frame_width = 1024;
  running.frame_height = 768;
  running.phase = model::CallPhase::Running;
  call->change(running);
  EXPECT_EQ(f.frame_width(), 1024);
  EXPECT_EQ(f.frame_height(), 768);
  EXPECT_EQ(f.frame().cacheKey(), frame.cacheKey()) << "another session's picture is not this one's";
  EXPECT_TRUE(f.in_call());

  // The buttons act on the session's call, its end through the registry.
  QSignalSpy hanging_up(calls.get(), &model::CallRegistry::hanging_up);
  Q_EMIT f.toggle_mic();
  EXPECT_EQ(call->s.mic, model::Microphone::Off);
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
  EXPECT_FALSE(session->picture_out);

  // Out again with the 4:3 picture; the window system's close puts it back.
  pip->toggle(7);
  ASSERT_TRUE(pip->active(7));
  EXPECT_EQ(pip->window(7)->window().size(), QSize(480, 360));
  pip->window(7)->window().close();
  settle();
  EXPECT_FALSE(pip->active(7));
  EXPECT_TRUE(session_window->isVisible());
}

// The host fits its pictures to the small window: its size in physical
// pixels goes as it opens and after each resize, and stops once it is back.
TEST_F(PipControllerTest, TellsTheSessionItsSizeUntilThePictureIsBack) {
  pip->toggle(7);
  ASSERT_TRUE(pip->active(7));
  QQuickWindow& w = pip->window(7)->window();
  const double scale = w.devicePixelRatio();
  auto physical = [scale](int width, int height) {
    return model::PictureSize{static_cast<std::uint16_t>(std::lround(width * scale)),
                              static_cast<std::uint16_t>(std::lround(height * scale))};
  };
  ASSERT_EQ(session->out_sizes.size(), 1u);
  EXPECT_EQ(session->out_sizes.back(), physical(480, 270));
  w.resize(640, 360);
  settle();
  ASSERT_FALSE(session->out_sizes.empty());
  EXPECT_EQ(session->out_sizes.back(), physical(640, 360));

  Q_EMIT pip->facade(7)->return_to_session();
  settle();
  const auto told = session->out_sizes.size();
  w.resize(500, 300);
  settle();
  EXPECT_EQ(session->out_sizes.size(), told) << "back in the session window: no more";
}

// A window's size as the host is asked for it: physical pixels, rounded
// halves away from zero, clamped to 16 bits, nothing for not a number.
TEST(PhysicalSize, ScaledRoundedAndClamped) {
  struct Case {
    double w, h, scale;
    model::PictureSize size;
  } cases[] = {{480, 270, 2.0, {960, 540}},  {480, 270, 1.0, {480, 270}}, {100.25, 0.5, 2.0, {201, 1}},
               {-5, 40000, 2.0, {0, 65535}}, {NAN, 300, 1.5, {0, 450}},   {333, 333, 1.25, {416, 416}}};
  for (const auto& c : cases) EXPECT_EQ(model::physical_size(c.w, c.h, c.scale), c.size) << c.w << "×" << c.h;
}
