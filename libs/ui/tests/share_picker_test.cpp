// The share picker over its facade: the commit rule and the grid's columns
// by table, then the real window: keys, tiles, the protected-display box and
// switch, texts by mode, and screenshots (start, change, empty).
#include <QAccessible>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "zavc/ui/share_picker.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;
namespace rules = zavc::ui::picker_rules;

// Checks the commit rule and the column count as plain functions, then drives one facade through a
// real window with synthetic mouse and keyboard input. The fixture fills the facade's two row
// models before each windowed test, and the test calls open() itself, so whatever it sets earlier
// is already there when the QML is built. Input goes through helpers that settle before results
// are read. Signal spies on the facade tell a mere selection from a raised confirm, cancel or
// toggle.
TEST(PickerRules, ConfirmAndColumns) {
  struct Confirm {
    bool has, change, shown, can;
  } confirms[] = {
      {false, false, false, false}, {false, true, false, false}, {true, false, true, true},
      {true, false, false, true},   {true, true, false, true},   {true, true, true, false},
  };
  // A selection is required, and a source already shown blocks the commit only in change mode:
  // true, false, true passes, while true, true, true does not.
  for (const auto& c : confirms) EXPECT_EQ(rules::can_confirm(c.has, c.change, c.shown), c.can);

  // For windows the width decides, with breaks just above 608 and 868, which is 260 per further
  // column. For screens the rows vary the count: one still gets two columns, and seven stay at
  // three.
  struct Columns {
    bool windows;
    int screens;
    double width;
    int columns;
  } columns[] = {
      {true, 0, 720, 3}, {true, 0, 608, 2},  {true, 0, 609, 3},   {true, 0, 868, 3},  {true, 0, 869, 4},
      {true, 0, 920, 4}, {false, 1, 920, 2}, {false, 2, 1600, 2}, {false, 3, 720, 3}, {false, 7, 720, 3},
  };
  for (const auto& c : columns) EXPECT_EQ(rules::columns(c.windows, c.screens, c.width), c.columns) << c.width;
}

namespace {

PickerSource source(const QString& title, bool window, bool shown = false) {
  PickerSource s;
  s.title = title;
  s.subtitle = window ? QStringLiteral("окно программы") : QStringLiteral("1920 × 1080 · 60 Гц");
  s.is_window = window;
  s.is_shown = shown;
  if (!window) {
    s.thumbnail = QImage(480, 270, QImage::Format_RGB32);
    // A QImage built from a size holds uninitialised pixels, so without the fill the screenshots
    // would differ from run to run.
    s.thumbnail.fill(QColor(40, 90, 150));
    s.has_thumbnail = true;
  }
  return s;
}

class SharePickerTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Tests rely on these places: the second screen, tile_1, is the one source marked as shown,
    // and neither window is.
    picker.screens()->set_rows({source("Монитор 1 · основной", false), source("Монитор 2", false, true)});
    picker.windows()->set_rows({source("Отчёт — Pages", true), source("Почта", true)});
  }
  void TearDown() override {
    // The window goes before the base fixture is torn down, and while the facade its QML points to
    // is still alive.
    window_.reset();
    settle();
    UiTest::TearDown();
  }
  void open() {
    WindowSpec spec;
    spec.type = QStringLiteral("SharePicker");
    // The variant carries a pointer, not a copy, so setters called on picker after open() still
    // reach the window.
    spec.initial.insert(QStringLiteral("picker"), QVariant::fromValue(static_cast<QObject*>(&picker)));
    auto made = QmlWindow::create(spec);
    ASSERT_TRUE(made) << made.error().full();
    window_ = *made;
    qw().show();
    qw().requestActivate();
    settle();
  }
  QQuickWindow& qw() { return window_->window(); }
  // Looked up anew on each call, because a name can mean another tile after a tab change: tile_0
  // is a screen on one tab and a window on the other.
  QQuickItem* named(const QString& name) { return child(qw().contentItem(), name); }
  // Clicks the item's centre, so the layout must have settled before its geometry is read: an
  // unscaled 200 × 150 tile at scene (20, 90) is hit at (120, 165). The item must not be null.
  void click_on(QQuickItem* item, bool twice = false) {
    settle();
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    if (twice) {
      QTest::mouseDClick(&qw(), Qt::LeftButton, Qt::NoModifier, at);
    } else {
      QTest::mouseClick(&qw(), Qt::LeftButton, Qt::NoModifier, at);
    }
    settle();
  }
  void key(Qt::Key k) {
    QTest::keyClick(&qw(), k);
    settle();
  }

  // Declared before window_, so it is destroyed after it: members go in reverse order.
  SharePickerFacade picker;
  std::shared_ptr<QmlWindow> window_;
};

}  // namespace

TEST_F(SharePickerTest, KeysTilesAndTheShownSource) {
  picker.set_change_mode(true);
  picker.set_current_source_label("Монитор 2");
  open();
  QSignalSpy confirm(&picker, &SharePickerFacade::confirm);
  QSignalSpy cancel(&picker, &SharePickerFacade::cancel);
  EXPECT_EQ(named("title")->property("text").toString(), "Сейчас показывается: Монитор 2");

  // Nothing selected: Return does nothing, Escape cancels.
  key(Qt::Key_Return);
  EXPECT_EQ(confirm.size(), 0);
  key(Qt::Key_Escape);
  // Escape only raises the signal here; the window stays usable for the steps below.
  EXPECT_EQ(cancel.size(), 1);

  // The source shown now may be selected, never confirmed.
  click_on(named("tile_1"), true);
  EXPECT_EQ(picker.selected_index(), 1);
  EXPECT_FALSE(picker.can_confirm());
  EXPECT_EQ(named("hint")->property("text").toString(), "Это уже показывается. Выберите другой экран или окно.");
  key(Qt::Key_Return);
  // Covers both attempts, the double click and Return: selected, change mode and shown are all
  // true, which the commit rule refuses.
  EXPECT_EQ(confirm.size(), 0);

  // Under the other tab, where nothing is shown, the hint asks for a choice
  // in place of saying what is shown; back on the first tab it says it again.
  const QString ask =
      QStringLiteral("Щёлкните экран или окно, чтобы выбрать. Двойной щелчок — выбрать и сразу показать.");
  click_on(named("windows_tab"));
  EXPECT_EQ(picker.current_tab(), PickerTab::Windows);
  EXPECT_EQ(picker.selected_tab(), 0) << "switching tabs keeps the selection";
  EXPECT_EQ(named("hint")->property("text").toString(), ask);
  click_on(named("screens_tab"));
  EXPECT_EQ(named("hint")->property("text").toString(), "Это уже показывается. Выберите другой экран или окно.");

  // A window on the other tab: a click selects, Return confirms it.
  click_on(named("windows_tab"));
  click_on(named("tile_0"));
  EXPECT_TRUE(picker.selected_is_window());
  EXPECT_TRUE(named("hint")->property("text").toString().startsWith("Выбрано окно «Отчёт — Pages»"));
  key(Qt::Key_Return);
  // Asserted rather than expected, since the next lines index into the recorded signal.
  ASSERT_EQ(confirm.size(), 1);
  // The arguments are the tab, then the index within it, so 1 and 0 mean the first window.
  EXPECT_EQ(confirm[0][0].toInt(), 1);
  EXPECT_EQ(confirm[0][1].toInt(), 0);

  // A double click selects and confirms at once.
  click_on(named("tile_1"), true);
  ASSERT_EQ(confirm.size(), 2);
  EXPECT_EQ(confirm[1][1].toInt(), 1);
}

TEST_F(SharePickerTest, TilesAreCheckableButtonsNamedByKindAndTitle) {
  open();
  QAccessible::setActive(true);
  struct Case {
    int tab, index;
    const char* name;
  } cases[] = {{0, 0, "Экран: Монитор 1 · основной"}, {0, 1, "Экран: Монитор 2"}, {1, 0, "Окно: Отчёт — Pages"}};
  for (const auto& c : cases) {
    picker.choose_tab(c.tab);
    settle();
    QQuickItem* tile = named(QStringLiteral("tile_%1").arg(c.index));
    ASSERT_TRUE(tile) << c.name;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tile);
    ASSERT_NE(a, nullptr) << c.name;
    EXPECT_EQ(a->role(), QAccessible::Button) << c.name;
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(c.name));
    EXPECT_TRUE(a->state().checkable) << c.name;
    // The previous case's selection is still in force here. In the third case it is tab 0, index
    // 1, so the first window's tile must read unchecked.
    EXPECT_FALSE(a->state().checked) << c.name;
    // The assistive press selects the tile as a click does.
    ASSERT_NE(a->actionInterface(), nullptr) << c.name;
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(picker.selected_tab(), c.tab) << c.name;
    EXPECT_EQ(picker.selected_index(), c.index) << c.name;
    EXPECT_TRUE(a->state().checked) << c.name;
  }
}

TEST_F(SharePickerTest, ProtectedDisplayBoxAndSwitch) {
  open();
  QSignalSpy toggled(&picker, &SharePickerFacade::protected_toggled);
  click_on(named("protect_box"));
  EXPECT_TRUE(picker.protected_display());
  EXPECT_EQ(toggled.size(), 0) << "the box flips without telling";
  // Both controls act on one flag. The box has just turned it on, so the switch turns it off and,
  // unlike the box, raises the signal with the new value, false.
  click_on(named("protect_switch"));
  EXPECT_FALSE(picker.protected_display());
  ASSERT_EQ(toggled.size(), 1);
  EXPECT_FALSE(toggled[0][0].toBool());
  click_on(named("quality_2"));
  EXPECT_EQ(picker.quality(), 2);
}

TEST_F(SharePickerTest, Screenshots) {
  picker.set_peer_name("Ира · 482 913 053");
  picker.set_selected_index(0);
  open();
  const QImage start = qw().grabWindow();
  EXPECT_EQ(named("title")->property("text").toString(), "Что показать: Ира · 482 913 053?");
  save_shot("share_picker_start", start);

  picker.set_change_mode(true);
  picker.set_current_source_label("окно «Почта»");
  // The visible tab and the selection's tab are separate values, so both are set to put the
  // selected window in the picture.
  picker.set_current_tab(PickerTab::Windows);
  picker.set_selected_tab(1);
  picker.set_selected_index(1);
  settle();
  save_shot("share_picker_change", qw().grabWindow());

  picker.windows()->set_rows({});
  settle();
  // Emptying the model leaves the stored index alone. Validity is judged against the current rows:
  // index 1 of 0 rows is no selection, which also rules out a commit.
  EXPECT_EQ(picker.selected_index(), 1);
  EXPECT_FALSE(picker.has_selection()) << "an index past the list selects nothing";
  EXPECT_FALSE(picker.can_confirm());
  EXPECT_TRUE(named("empty_state")->isVisible());
  save_shot("share_picker_empty", qw().grabWindow());
}
