// The call overlay window over its facade: its height follows the rows and
// the notices, the empty line and the notices exist exactly while they
// should, a speaker's row changes in place, a long name is cut, and a click
// asks for the call back.
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "zavc/ui/call_overlay.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

// One overlay window per test, shown over a facade the test writes to directly. Tests change the
// facade, call settle, and then read sizes and parts from the window.
class CallOverlayTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    allow_warning("propagateSizeHints");
    check_model(overlay.rows());
    window_ = show_window(QStringLiteral("CallOverlay"), QStringLiteral("overlay"), &overlay, false);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the window
    // without checking it. TearDown still runs and copes with an empty pointer.
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // The window goes first and its leftover events are processed while the facade it shows is
    // still alive.
    window_.reset();
    settle();
    UiTest::TearDown();
  }
  QQuickWindow& qw() { return window_->window(); }
  QQuickItem* named(const QString& name) { return child(qw().contentItem(), name); }
  // The name must exist in the window, as the result is used without a null check. What is read is
  // whether the part is switched on, not whether it is visible.
  bool loaded(const QString& name) { return named(name)->property("active").toBool(); }
  // Row i gets the ID "48i 113 052", the first row is the speaker, and the third has no name,
  // which lets tests see the fallback to the ID.
  std::vector<CallOverlayRow> people(int n) {
    const QString names[] = {"Анна Петрова", "Борис", "", "Дина"};
    std::vector<CallOverlayRow> rows;
    for (int i = 0; i < n; ++i) rows.push_back({QStringLiteral("48%1 113 052").arg(i), names[i % 4], i == 0});
    return rows;
  }

  // Declared before window_, and so destroyed after it, since members are destroyed in reverse
  // order.
  CallOverlayFacade overlay;
  std::shared_ptr<QmlWindow> window_;
};

}  // namespace

TEST(CallOverlayHeight, FitsTheRowsAndTheNotice) {
  struct Case {
    int rows;
    bool notice, back;
    int height;
  } cases[] = {{0, false, false, 50}, {0, true, false, 76},   {1, false, false, 50}, {3, false, false, 126},
               {3, true, false, 152}, {4, false, false, 164}, {1, false, true, 88},  {2, true, true, 152}};
  // The numbers follow 12 + 38 per row, with an empty list counted as one row, plus 26 for the
  // microphone notice and 38 for the way back. Two rows with both: 12 + 76 + 26 + 38 = 152.
  for (const auto& c : cases)
    EXPECT_EQ(call_overlay_height(c.rows, c.notice, c.back), c.height) << c.rows << c.notice << c.back;
}

// Out of view, the overlay says the call goes on and how to get back to
// it: a click anywhere on it, on a row as on the notice.
TEST_F(CallOverlayTest, AClickAnywhereAsksForTheCallBack) {
  overlay.rows().set_rows(people(2));
  overlay.set_back_notice(true);
  settle();
  EXPECT_TRUE(loaded("back_notice"));
  EXPECT_EQ(qw().height(), 2 * 38 + 12 + 38);
  // The window is 126 high here, which makes the item 112 high: it holds the notice as well as the
  // two rows.
  EXPECT_EQ(named("rows")->height() + 12 + 2, qw().height());
  QSignalSpy clicks(&overlay, &CallOverlayFacade::clicked);
  // The click is aimed at the centre of each item, turned into window coordinates because that is
  // what QTest expects.
  for (QQuickItem* at : {child(named("rows")->childItems().at(0), "name"), named("back_notice")}) {
    QTest::mouseClick(&qw(), Qt::LeftButton, Qt::NoModifier, at->mapToScene(at->boundingRect().center()).toPoint());
    settle();
  }
  EXPECT_EQ(clicks.count(), 2);
  save_shot("call_overlay_way_back", qw().grabWindow());
  overlay.set_back_notice(false);
  settle();
  EXPECT_FALSE(loaded("back_notice"));
  EXPECT_EQ(qw().height(), 2 * 38 + 12);
}

TEST_F(CallOverlayTest, HeightAndPartsFollowTheRowsAndTheNotice) {
  EXPECT_EQ(qw().title(), "Zavlink — оверлей звонка");
  struct Case {
    int rows;
    bool notice;
    int height;
    bool empty_line;
  } cases[] = {{0, false, 50, true},  {0, true, 76, true},   {3, false, 126, false},
               {3, true, 152, false}, {4, true, 190, false}, {1, false, 50, false}};
  // The cases run in one window, so they also cover shrinking, as from four rows with the notice
  // (190) back to one without it (50).
  for (const auto& c : cases) {
    overlay.rows().set_rows(people(c.rows));
    overlay.set_mic_off_notice(c.notice);
    settle();
    SCOPED_TRACE(testing::Message() << c.rows << " rows, notice " << c.notice);
    EXPECT_EQ(qw().width(), 250);
    EXPECT_EQ(qw().height(), c.height);
    EXPECT_EQ(loaded("empty_row"), c.empty_line);
    EXPECT_EQ(loaded("muted_notice"), c.notice);
    // The content fits: the last part ends 2 px above the bottom padding's end.
    EXPECT_EQ(named("rows")->height() + 12 + 2, c.height);
  }
}

TEST_F(CallOverlayTest, ASpeakerChangesInPlaceAndTheNameFallsBackToTheId) {
  overlay.rows().set_rows(people(3));
  settle();
  auto* rows = named("rows");
  // Kept as a pointer so that the test can later tell whether the same delegate is still in place.
  QQuickItem* third = rows->childItems().at(2);
  EXPECT_EQ(child(third, "name")->property("text").toString(), "482 113 052") << "no name: the ID";
  EXPECT_EQ(child(rows->childItems().at(0), "avatar")->property("border").value<QObject*>()->property("color"),
            QVariant(QColor("#3FCF8E")));

  auto next = people(3);
  next[0].speaking = false;
  next[2].speaking = true;
  // The IDs and their order are unchanged and two speaking flags differ. The list has to carry
  // that into the existing delegates instead of building new ones.
  overlay.rows().set_rows(next);
  settle();
  EXPECT_EQ(rows->childItems().at(2), third) << "the row keeps its delegate";
  EXPECT_EQ(child(third, "avatar")->property("border").value<QObject*>()->property("color"),
            QVariant(QColor("#3FCF8E")));
  EXPECT_EQ(child(rows->childItems().at(0), "avatar")->property("border").value<QObject*>()->property("color"),
            QVariant(QColor("#2A2E35")));

  next[1].name = QString(60, QChar(u'Ж'));
  overlay.rows().set_rows(next);
  settle();
  auto* long_name = child(rows->childItems().at(1), "name");
  EXPECT_TRUE(long_name->property("truncated").toBool());
  // The name is held to the space the row leaves it, so sixty wide letters are cut and the window
  // keeps its width.
  EXPECT_EQ(long_name->width(), 198);
}

TEST_F(CallOverlayTest, Screenshots) {
  QList<QPair<QString, QImage>> shots;
  shots.append({"никого", qw().grabWindow()});
  overlay.set_mic_off_notice(true);
  settle();
  shots.append({"микрофон выключен", qw().grabWindow()});
  // The notice is taken away again so that the third picture shows the rows alone.
  overlay.set_mic_off_notice(false);
  overlay.rows().set_rows(people(3));
  settle();
  shots.append({"три участника", qw().grabWindow()});
  save_shot("call_overlay", montage(shots));
}
