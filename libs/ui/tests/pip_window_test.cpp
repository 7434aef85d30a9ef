// The picture-in-picture window over its facade: waiting text or the
// letterboxed picture, the call buttons only in a call, the microphone's
// look, which presses move, resize and return.
#include <QGuiApplication>
#include <QQuickWindow>
#include <QStyleHints>
#include <QSignalSpy>
#include <QTest>

#include "zavc/ui/pip_window.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

class PipWindowTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    pip.set_peer_name(QStringLiteral("Анна Петрова"));
    window_ = show_window(QStringLiteral("PipWindow"), QStringLiteral("pip"), &pip);
    ASSERT_NE(window_, nullptr);
    qw().resize(480, 270);
    settle();
  }
  void TearDown() override {
    window_.reset();
    settle();
    UiTest::TearDown();
  }
  QQuickWindow& qw() { return window_->window(); }
  QQuickItem* named(const QString& name) { return child(qw().contentItem(), name); }
  // The strip shows only under the pointer: hover first, as a user does.
  void click_on(QQuickItem* item) {
    qw().grabWindow();  // lays the button row out (a polish) before its place is read
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(&qw(), at);
    settle();
    advance(200);
    // Far enough in time from any earlier click that it is never a double one.
    QTest::mouseClick(&qw(), Qt::LeftButton, Qt::NoModifier, at,
                      QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    settle();
  }
  void set_frame(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor("#3A6EA5"));
    pip.set_frame(img);
    pip.set_frame_width(w);
    pip.set_frame_height(h);
    settle();
  }

  PipWindowFacade pip;
  std::shared_ptr<QmlWindow> window_;
};

}  // namespace

TEST_F(PipWindowTest, WaitingUntilThereIsAPictureThenLetterboxed) {
  EXPECT_EQ(qw().title(), "Zavlink — Анна Петрова");
  EXPECT_TRUE(named("waiting_text")->property("active").toBool());
  EXPECT_FALSE(named("picture")->isVisible());
  QList<QPair<QString, QImage>> shots{{"ждём изображение", qw().grabWindow()}};

  // A picture with width 0 is still waiting.
  QImage img(64, 64, QImage::Format_RGB32);
  pip.set_frame(img);
  settle();
  EXPECT_TRUE(named("waiting_text")->property("active").toBool());

  set_frame(1024, 768);  // 4:3 in 16:9: bars left and right
  EXPECT_FALSE(named("waiting_text")->property("active").toBool());
  QQuickItem* picture = named("picture");
  EXPECT_TRUE(picture->isVisible());
  EXPECT_EQ(picture->height(), 270);
  EXPECT_EQ(picture->width(), 360);
  EXPECT_EQ(picture->x(), 60);
  EXPECT_EQ(picture->y(), 0);
  const QImage shot = qw().grabWindow();
  EXPECT_EQ(QColor(shot.pixel(20, 135)), QColor(Qt::black));
  EXPECT_EQ(QColor(shot.pixel(240, 135)), QColor("#3A6EA5"));
  shots.append({"4:3, поля по бокам", shot});

  set_frame(3840, 1080);  // very wide: bars above and below
  EXPECT_EQ(picture->width(), 480);
  EXPECT_EQ(picture->height(), 135);
  EXPECT_EQ(picture->y(), 67.5);
  pip.set_in_call(true);
  pip.set_mic_on(false);
  QTest::mouseMove(&qw(), QPoint(240, 200));
  settle();
  advance(200);
  shots.append({"в звонке, под указателем", qw().grabWindow()});
  save_shot("pip_window", montage(shots));
}

TEST_F(PipWindowTest, ButtonsAndPresses) {
  QSignalSpy back(&pip, &PipWindowFacade::return_to_session);
  QSignalSpy move(&pip, &PipWindowFacade::start_move);
  QSignalSpy resize(&pip, &PipWindowFacade::start_resize);
  QSignalSpy mic(&pip, &PipWindowFacade::toggle_mic);
  QSignalSpy end(&pip, &PipWindowFacade::end_call);

  // Out of a call only the return button, 8 px from the right edge; the
  // strip shows while the pointer is over the window.
  QQuickItem* ret = named("return_button");
  EXPECT_EQ(named("control_strip")->opacity(), 0);
  // Not where another case left the pointer: a move to the same place is no move.
  QTest::mouseMove(&qw(), QPoint(233, 187));
  settle();
  advance(200);
  EXPECT_EQ(named("control_strip")->opacity(), 1);
  EXPECT_FALSE(named("mic_button")->isVisible());
  EXPECT_FALSE(named("end_button")->isVisible());
  EXPECT_EQ(ret->mapToScene(QPointF(34, 0)).x(), 480 - 8);
  EXPECT_EQ(ret->mapToScene(QPointF(0, 0)).y(), 7);

  pip.set_in_call(true);
  pip.set_mic_on(false);
  settle();
  qw().grabWindow();
  QQuickItem* mic_button = named("mic_button");
  EXPECT_TRUE(mic_button->isVisible());
  EXPECT_EQ(mic_button->property("label").toString(), "Включить микрофон");
  EXPECT_EQ(mic_button->property("icon_color").value<QColor>(), QColor("#FF8A7A"));
  EXPECT_EQ(ret->mapToScene(QPointF(34, 0)).x(), 480 - 8) << "the return button keeps its place";

  click_on(mic_button);
  click_on(named("end_button"));
  click_on(ret);
  EXPECT_EQ(mic.size(), 1);
  EXPECT_EQ(end.size(), 1);
  EXPECT_EQ(back.size(), 1);

  // The body: a left press moves, a right press does nothing, a double click returns.
  QTest::mousePress(&qw(), Qt::RightButton, Qt::NoModifier, QPoint(200, 150));
  QTest::mouseRelease(&qw(), Qt::RightButton, Qt::NoModifier, QPoint(200, 150));
  EXPECT_EQ(move.size(), 0);
  QTest::mousePress(&qw(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
  QTest::mouseRelease(&qw(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
  EXPECT_EQ(move.size(), 1);
  QTest::mouseDClick(&qw(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
  EXPECT_EQ(back.size(), 2);
  QTest::mousePress(&qw(), Qt::LeftButton, Qt::NoModifier, QPoint(480 - 9, 270 - 9));
  QTest::mouseRelease(&qw(), Qt::LeftButton, Qt::NoModifier, QPoint(480 - 9, 270 - 9));
  EXPECT_EQ(resize.size(), 1);
}
