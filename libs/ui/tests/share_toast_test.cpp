// The share toast window over its facade: a click on the card or on
// "Смотреть" watches, the cross only dismisses; a long name is cut while the
// other lines keep theirs; the frame's shade follows the notice's phase.
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "zavc/ui/share_toast.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

class ShareToastTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    toast.set_peer_name(QStringLiteral("Ирина Соколова"));
    WindowSpec spec;
    spec.type = QStringLiteral("ShareToast");
    spec.initial.insert(QStringLiteral("toast"), QVariant::fromValue(static_cast<QObject*>(&toast)));
    auto made = QmlWindow::create(spec);
    ASSERT_TRUE(made) << made.error().full();
    window_ = *made;
    qw().show();
    settle();
  }
  void TearDown() override {
    window_.reset();
    settle();
    UiTest::TearDown();
  }
  QQuickWindow& qw() { return window_->window(); }
  QQuickItem* named(const QString& name) { return child(qw().contentItem(), name); }
  void click_on(QQuickItem* item, QPointF offset = {}) {
    settle();
    const QPointF centre(item->width() / 2, item->height() / 2);
    QTest::mouseClick(&qw(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(centre + offset).toPoint());
    settle();
  }

  ShareToastFacade toast;
  std::shared_ptr<QmlWindow> window_;
};

}  // namespace

TEST_F(ShareToastTest, WhereAClickGoes) {
  QSignalSpy watch(&toast, &ShareToastFacade::watch);
  QSignalSpy dismiss(&toast, &ShareToastFacade::dismiss);
  EXPECT_EQ(qw().title(), "Zavlink — собеседник показывает экран");
  EXPECT_EQ(qw().size(), QSize(420, 96));

  struct Case {
    const char* target;
    int watches, dismisses;
  } cases[] = {{"close", 0, 1}, {"watch", 1, 1}, {"peer_name", 2, 1}, {"body", 3, 1}};
  for (const auto& c : cases) {
    click_on(named(c.target));
    EXPECT_EQ(watch.size(), c.watches) << c.target;
    EXPECT_EQ(dismiss.size(), c.dismisses) << c.target;
  }
  // The close button's corner under the pointer gives it its fill.
  QTest::mouseMove(&qw(), named("close")->mapToScene(QPointF(4, 4)).toPoint());
  settle();
  EXPECT_EQ(named("close")->property("color").value<QColor>(), QColor("#22262C"));
}

TEST_F(ShareToastTest, LongNameCutFrameByPhaseAndScreenshots) {
  save_shot("share_toast", qw().grabWindow());
  {
    // The cross is drawn: some pixel of the close button is lighter than the card.
    const QImage shot = qw().grabWindow();
    const QRectF r = named("close")->mapRectToScene(QRectF(0, 0, 26, 26));
    int light = 0;
    for (int y = int(r.top()); y < int(r.bottom()); ++y)
      for (int x = int(r.left()); x < int(r.right()); ++x) light += qGray(shot.pixel(x, y)) > 80 ? 1 : 0;
    EXPECT_GT(light, 10) << "the close button's cross";
  }
  const QColor calm = qw().color();
  toast.set_alert_phase(true);
  settle();
  EXPECT_NE(qw().color(), calm) << "each notice changes the frame's shade";

  toast.set_peer_name(QString(80, QChar(u'Щ')));
  settle();
  auto* name = named("peer_name");
  EXPECT_TRUE(name->property("truncated").toBool());
  EXPECT_EQ(named("header")->property("text").toString(), "ДЕМОНСТРАЦИЯ ЭКРАНА");
  EXPECT_FALSE(named("header")->property("truncated").toBool());
  EXPECT_FALSE(named("line")->property("truncated").toBool());
  EXPECT_LE(name->mapToScene(QPointF(name->width(), 0)).x(), named("watch")->mapToScene(QPointF(0, 0)).x());
  save_shot("share_toast_long_name", qw().grabWindow());
}
