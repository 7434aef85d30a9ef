// The host's session panel: its texts and size by table, the facade's own
// functions, and the real window over a facade: which parts exist in each
// layout, the chips that write a property before they tell the controller,
// the drag guard, and screenshots.
#include <QColor>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QMetaProperty>
#include <QSet>
#include <algorithm>
#include <climits>
#include <functional>

#include "zavc/ui/session_panel.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;
namespace pt = zavc::ui::panel_text;

// Checks the panel's wording without any objects, then a facade without a window, then a QML
// window bound to a facade. In the window tests a facade write reaches the items through bindings,
// and an optional part counts as present when its loader holds an item; clicks travel back as
// property changes and request signals. State set before open() is there when the window is
// created, while later writes need settle() before the items are read. Models local to a test are
// detached from the facade before the test ends.
TEST(PanelTexts, StatusSubtitleFooter) {
  // The rows show which input wins. Files beat a call of 3 people; next, with share 3, the number
  // of people chooses between the two call texts. Control is named when both `granted` and
  // `enabled` are true, and not even then for share 2. Without calls, 3 and the unknown 5 read as
  // a visible screen.
  struct Case {
    bool files, calls;
    int share;
    bool granted, enabled;
    int people;
    const char* text;
  } status[] = {
      {true, true, 0, true, true, 3, "Идёт передача файлов — экран не виден"},
      {false, true, 3, false, false, 1, "Идёт звонок — экран не показывается"},
      {false, true, 3, false, false, 2, "Общий звонок"},
      {false, true, 0, true, true, 0, "Демонстрация экрана · им управляют"},
      {false, true, 0, true, false, 0, "Идёт демонстрация вашего экрана"},
      {false, true, 1, false, false, 0, "Демонстрация на паузе"},
      {false, false, 1, false, false, 0, "Показ экрана на паузе"},
      {false, false, 2, true, true, 0, "Собеседник сейчас не смотрит ваш экран"},
      {false, false, 3, true, true, 0, "Ваш экран видят и управляют"},
      {false, false, 0, true, false, 0, "Ваш экран видят"},
      {false, false, 5, false, false, 0, "Ваш экран видят"},
  };
  for (const auto& c : status) {
    // The expected text is also the failure message, so a failing row is recognised by its
    // wording.
    EXPECT_EQ(pt::status_line(c.files, c.calls, c.share, c.granted, c.enabled, c.people), QString(c.text)) << c.text;
  }
  // A count appears from two connections on. The viewer_lines flag drops the name only then: with
  // one connection "Ира" stays, flag or not.
  EXPECT_EQ(pt::subtitle(1, "Ира · файлы"), "Ира · файлы");
  EXPECT_EQ(pt::subtitle(2, "Ира"), "2 подключения · Ира");
  EXPECT_EQ(pt::subtitle(2, "Ира", /*viewer_lines=*/true), "2 подключения") << "each viewer's line names it";
  EXPECT_EQ(pt::subtitle(1, "Ира", true), "Ира");
  // A non-empty first argument beats every hint. The hint about the two call buttons appears for
  // true with 2; true with 0 falls through to the hotkey line, and a false last argument leaves
  // the plain «Отключить» hint.
  EXPECT_EQ(pt::footer_hint("Окно закрыто", true, 2, true), "Окно закрыто");
  EXPECT_EQ(pt::footer_hint("", true, 2, true),
            "«Прекратить демонстрацию» — звонок продолжится · «Завершить звонок» — конец разговора");
  EXPECT_EQ(pt::footer_hint("", true, 0, true), "Ctrl+Alt+Shift+F12 — отключить сразу");
  EXPECT_EQ(pt::footer_hint("", false, 2, false), "«Отключить» — разорвать сразу");
}

TEST(PanelTexts, ChipsCompactAndStrip) {
  // Caption and icon are checked from the same row, so a change to one that forgets the other
  // fails here. The `calls` flag matters for share 0 only: pause without calls, stop showing with
  // them.
  struct Share {
    bool calls;
    int share;
    const char* text;
    pt::ShareIcon icon;
  } shares[] = {
      {false, 0, "Пауза показа", pt::ShareIcon::Pause},
      {true, 0, "Прекратить демонстрацию", pt::ShareIcon::StopShowing},
      {false, 1, "Продолжить показ", pt::ShareIcon::Resume},
      {true, 1, "Продолжить демонстрацию", pt::ShareIcon::Resume},
      {false, 2, "Собеседник не смотрит", pt::ShareIcon::Resume},
      {true, 2, "Собеседник не смотрит", pt::ShareIcon::Resume},
      {false, 3, "Начать демонстрацию", pt::ShareIcon::StartShowing},
      {true, 3, "Начать демонстрацию", pt::ShareIcon::StartShowing},
      // Any other value reads as paused.
      {false, 5, "Продолжить показ", pt::ShareIcon::Resume},
  };
  for (const auto& c : shares) {
    EXPECT_EQ(pt::share_caption(c.calls, c.share), QString(c.text)) << c.share;
    EXPECT_EQ(pt::share_icon(c.calls, c.share), c.icon) << c.share;
  }
  // The "Сменить: " prefix needs the first flag true and the second false; otherwise the source
  // name stands alone.
  EXPECT_EQ(pt::source_caption(true, false, "Монитор 1"), "Сменить: Монитор 1");
  EXPECT_EQ(pt::source_caption(true, true, "Монитор 1"), "Монитор 1");
  EXPECT_EQ(pt::source_caption(false, false, "«Почта»"), "«Почта»");
  // The second argument is added when it is 60, while 0 and -1 add nothing. A quality outside the
  // known values, such as 7, reads as "Плавно".
  EXPECT_EQ(pt::quality_caption(0, 0), "Экономно");
  EXPECT_EQ(pt::quality_caption(2, 60), "Макс · 60");
  EXPECT_EQ(pt::quality_caption(7, -1), "Плавно");
  // The second flag counts only while protection is on: (false, true) still offers to protect.
  EXPECT_EQ(pt::protect_caption(false, true), "Защитить");
  EXPECT_EQ(pt::protect_caption(true, false), "Защищено");
  EXPECT_EQ(pt::protect_caption(true, true), "Защищено · не у всех");
  // Zero and negative counts both give the bare word.
  EXPECT_EQ(pt::chat_caption(-1), "Чат");
  EXPECT_EQ(pt::chat_caption(0), "Чат");
  EXPECT_EQ(pt::chat_caption(12), "Чат · 12");

  // Files win, then the call, then the share state. In a call, share 0 puts "экран виден" in place
  // of the number of people; otherwise 3 people are counted and 1 is not.
  EXPECT_EQ(pt::compact_title(true, 2, 3, 3), "Передача файлов");
  EXPECT_EQ(pt::compact_title(false, 2, 3, 1), "Звонок");
  EXPECT_EQ(pt::compact_title(false, 2, 3, 3), "Звонок · 3");
  EXPECT_EQ(pt::compact_title(false, 2, 0, 3), "Звонок · экран виден");
  EXPECT_EQ(pt::compact_title(false, 0, 1, 0), "Показ на паузе");
  EXPECT_EQ(pt::compact_title(false, 0, 2, 0), "Экран виден");
  // The order is files, control, call, share state. Control needs both the second and the third
  // flag: with the third false the same input falls through to "Звонок". An unknown share value
  // such as 5 reads as visible.
  EXPECT_EQ(pt::strip_state(true, true, true, 2, 3), "Файлы");
  EXPECT_EQ(pt::strip_state(false, true, true, 2, 3), "Управляют");
  EXPECT_EQ(pt::strip_state(false, true, false, 2, 3), "Звонок");
  EXPECT_EQ(pt::strip_state(false, false, false, 0, 1), "Пауза");
  EXPECT_EQ(pt::strip_state(false, false, false, 0, 5), "Экран виден");
}

TEST(PanelFacade, SizeClockMenuAndCollapse) {
  SessionPanelFacade f;
  using enum PanelMenu;
  // Mini wins over compact, and compact over the full layout. An open menu adds height in the full
  // layout alone: Sound makes 148 into 460, Quality and AddToCall make it 410, while the compact
  // and mini rows ignore Sound.
  struct Size {
    bool mini, compact;
    PanelMenu menu;
    int w, h;
  } sizes[] = {
      {true, true, Sound, 420, 52},    {false, true, Sound, 840, 64},     {false, false, None, 960, 148},
      {false, false, Sound, 960, 460}, {false, false, Quality, 960, 410}, {false, false, AddToCall, 960, 410},
  };
  for (const auto& s : sizes) {
    f.set_mini(s.mini);
    f.set_compact(s.compact);
    f.set_open_menu(s.menu);
    EXPECT_EQ(f.panel_width(), s.w);
    EXPECT_EQ(f.panel_height(), s.h) << s.mini << s.compact << static_cast<int>(s.menu);
  }
  // A line per viewer from two on, in the full layout only.
  struct Lines {
    bool compact;
    PanelMenu menu;
    int lines, h;
    bool shown;
  } lines[] = {{false, None, 1, 148, false},
               {false, None, 2, 148 + 10 + 2 * 36 - 4, true},
               {false, Sound, 3, 460 + 10 + 3 * 36 - 4, true},
               {true, None, 3, 64, false}};
  f.set_mini(false);
  // Two lines add 10 + 2 * 36 - 4 = 78, so 148 becomes 226. Three lines over the open Sound menu
  // add 114 and give 574. One line adds nothing, and neither do three in the compact layout.
  for (const auto& l : lines) {
    f.set_compact(l.compact);
    f.set_open_menu(l.menu);
    f.set_viewer_line_count(l.lines);
    EXPECT_EQ(f.panel_height(), l.h) << l.lines << l.compact;
    EXPECT_EQ(f.viewer_lines_shown(), l.shown) << l.lines << l.compact;
  }
  // Back to the full layout with no menu: the collapse check below needs `compact` to be false
  // first, or there would be no change to hear.
  f.set_viewer_line_count(0);
  f.set_mini(false);
  f.set_compact(false);
  f.set_open_menu(None);

  // Hours are not wrapped at a day and may take more than two digits: 360000 s is 100 * 3600,
  // shown as "100:00:00".
  for (auto [tick, text] : std::vector<std::pair<int, QString>>{
           {59, "00:00:59"}, {3599, "00:59:59"}, {3725, "01:02:05"}, {360000, "100:00:00"}}) {
    f.set_tick(tick);
    EXPECT_EQ(f.clock_text(), text);
  }
  // The counter stops at the largest int; one more step would overflow it.
  f.set_tick(INT_MAX);
  f.tick_elapsed();
  EXPECT_EQ(f.tick(), INT_MAX);

  // Toggling the open menu closes it, so two toggles of Quality report Quality and then None.
  QSignalSpy menu(&f, &SessionPanelFacade::menu_changed);
  f.toggle_menu(Quality);
  f.toggle_menu(Quality);
  ASSERT_EQ(menu.size(), 2);
  EXPECT_EQ(menu[0][0].value<PanelMenu>(), Quality);
  EXPECT_EQ(menu[1][0].value<PanelMenu>(), None);
  f.toggle_menu(Sound);
  f.toggle_menu(AddToCall);
  // Going from one menu to another sends a single signal with the new menu. Index 2 is Sound and
  // index 3 AddToCall; a None in between would shift this index.
  EXPECT_EQ(menu[3][0].value<PanelMenu>(), AddToCall);

  // Collapse: the drop-down closes, then the layout changes, then the controller hears.
  QStringList order;
  // The listeners are connected while AddToCall is still open, so the log begins with collapse()
  // closing it. Both change handlers read the property when the signal arrives, so they record the
  // value already in force.
  QObject::connect(&f, &SessionPanelFacade::open_menu_changed,
                   [&] { order << QStringLiteral("open_menu %1").arg(static_cast<int>(f.open_menu())); });
  QObject::connect(&f, &SessionPanelFacade::compact_changed,
                   [&] { order << QStringLiteral("compact %1").arg(f.compact()); });
  QObject::connect(&f, &SessionPanelFacade::set_compact_requested,
                   [&](bool on) { order << QStringLiteral("set_compact %1").arg(on); });
  f.collapse();
  EXPECT_EQ(order, (QStringList{"open_menu 0", "compact 1", "set_compact 1"}));
  EXPECT_EQ(f.panel_width(), 840);
  EXPECT_EQ(f.panel_height(), 64);

  // No guard: no drag.
  EXPECT_FALSE(f.begin_drag());
  // With a guard that answers true the drag starts, and dragging() stays true after begin_drag()
  // returns.
  f.set_drag_guard([] { return true; });
  EXPECT_TRUE(f.begin_drag());
  EXPECT_TRUE(f.dragging());
}

namespace {

// Fixture with one facade and at most one window over it. SetUp opens nothing: a test first puts
// the facade in its starting state and then calls open().
class SessionPanelTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The offscreen platform cannot fix a window's size.
    allow_warning("propagateSizeHints");
  }
  // Every test that opened a window ends with a check that all Text items in it, as they are at
  // that moment, use PlainText. Names and file names shown by the panel are therefore not
  // interpreted as markup.
  void TearDown() override {
    // Without a window there is no content item to walk, as when creation failed.
    if (window_) {
      QStringList markup;
      walk_all([&](QObject* o) {
        // The class is matched by its name, since QQuickText is not part of Qt's public headers.
        if (o->inherits("QQuickText") && o->property("textFormat").toInt() != int(Qt::PlainText))
          markup << o->property("text").toString();
      });
      EXPECT_TRUE(markup.isEmpty()) << markup.join('\n').toStdString();
    }
    // The window goes first and settle() lets pending work finish while the facade it is bound to
    // still exists.
    window_.reset();
    settle();
    UiTest::TearDown();
  }

  // A failed ASSERT here returns from open() alone; the calling test goes on. A second call
  // replaces the window of the first.
  void open() {
    WindowSpec spec;
    spec.type = QStringLiteral("SessionPanel");
    // The cast makes the variant hold a plain QObject pointer. The window refers to the fixture's
    // own facade, so later writes to `panel` reach it.
    spec.initial.insert(QStringLiteral("panel"), QVariant::fromValue(static_cast<QObject*>(&panel)));
    auto made = QmlWindow::create(spec);
    ASSERT_TRUE(made) << made.error().full();
    window_ = *made;
    qw().show();
    settle();
  }
  QQuickWindow& qw() { return window_->window(); }

  // Visits the QObject tree and the visual tree together, because an item's visual parent and its
  // QObject parent may differ. A walk over either one alone could miss items.
  void walk_all(const std::function<void(QObject*)>& fn) {
    std::function<void(QObject*)> visit = [&](QObject* o) {
      fn(o);
      for (QObject* c : o->children()) visit(c);
      if (auto* item = qobject_cast<QQuickItem*>(o)) {
        for (QQuickItem* c : item->childItems()) {
          // Direct QObject children were visited just above. An item whose QObject parent lies
          // elsewhere in the tree can still be reached twice, so callers that collect items keep a
          // set of those already seen.
          if (c->parent() != o) visit(c);
        }
      }
    };
    visit(qw().contentItem());
  }
  // Returns the first match in walk order, or null. The walk still runs to its end, with later
  // matches ignored.
  QQuickItem* named(const QString& name) {
    QQuickItem* found = nullptr;
    walk_all([&](QObject* o) {
      if (!found && o->objectName() == name) found = qobject_cast<QQuickItem*>(o);
    });
    return found;
  }
  // A part exists: its loader holds an item.
  bool exists(const QString& name) {
    // An inactive loader stays in the tree under its name with a null item, so finding the name is
    // not enough. A loader that is itself inside an unloaded layout is not found and counts as
    // absent too.
    QQuickItem* loader = named(name);
    return loader != nullptr && loader->property("item").value<QObject*>() != nullptr;
  }
  // The pointer comes onto the item.
  void hover(QQuickItem* item) {
    QTest::mouseMove(&qw(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    settle();
  }
  // settle() comes before the position is read, since an earlier property change may still have to
  // move the item. The second one lets the click's effects reach the tree.
  void press_on(QQuickItem* item) {
    settle();
    QTest::mouseClick(&qw(), Qt::LeftButton, Qt::NoModifier,
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    settle();
  }
  // The chip inside a loaded part.
  QQuickItem* chip_of(const QString& loader) {
    // Null when the part is missing or not loaded; otherwise the "chip" inside the loaded item,
    // not the loader.
    QQuickItem* l = named(loader);
    if (l == nullptr) return nullptr;
    auto* item = l->property("item").value<QQuickItem*>();
    return item != nullptr ? child(item, "chip") : nullptr;
  }
  QImage shot() {
    settle();
    return qw().grabWindow();
  }

  // Declared before window_, and so destroyed after it: members are destroyed in reverse order.
  SessionPanelFacade panel;
  std::shared_ptr<QmlWindow> window_;
};

// One named part list per case, checked against every named part of its layout.
void expect_parts(SessionPanelTest& t, std::function<bool(const QString&)> exists, const QStringList& all,
                  const QStringList& present, const char* name) {
  // Parts are checked both ways, so one that appears without being listed fails as well. Names in
  // `present` must also stand in `all`; a name missing there is never looked at. `exists` comes in
  // as a function because it is a protected member of the fixture, which this free function cannot
  // call.
  for (const QString& part : all) {
    EXPECT_EQ(exists(part), present.contains(part)) << name << ": " << part.toStdString();
  }
  (void)t;
}

}  // namespace

// The grip's six dots keep their places and look whatever size the embedding
// gives the grip.
TEST_F(UiTest, PanelGripDotsSitOnTheirPitch) {
  // The grip is made 30 by 40, larger than the dots need, so dots that were centred or stretched
  // with it would miss the positions below.
  host(R"(PanelGrip { objectName: "grip"; width: 30; height: 40 })");
  QList<QQuickItem*> dots;
  for (QQuickItem* c : item("grip")->childItems()) {
    if (c->objectName() == "grip_dot") dots << c;
  }
  // Must be fatal: the loop below indexes six dots.
  ASSERT_EQ(dots.size(), 6);
  // Sorted by row and then by column, so the comparison does not depend on the order in which the
  // dots were created.
  std::sort(dots.begin(), dots.end(),
            [](QQuickItem* a, QQuickItem* b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
  // The pitch is 6 px from an offset of 1: columns at 1 and 7, rows at 1, 7 and 13. A radius of
  // 1.5 on a 3-px square makes a circle.
  const QPointF at[] = {{1, 1}, {7, 1}, {1, 7}, {7, 7}, {1, 13}, {7, 13}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(dots[i]->position(), at[i]) << i;
    EXPECT_EQ(dots[i]->size(), QSizeF(3, 3)) << i;
    EXPECT_EQ(dots[i]->property("radius").toReal(), 1.5) << i;
    EXPECT_EQ(dots[i]->property("color").value<QColor>(), QColor("#7C838C")) << i;
  }
}

TEST_F(SessionPanelTest, FullLayoutPartsFollowTheirConditions) {
  open();
  // All the optional parts under test. A new one belongs here as well as in the cases that show
  // it, or its absence elsewhere goes unchecked.
  const QStringList all{
      "hide_button",         "take_back_button", "control_switch", "control_label",      "share_button",
      "source_button",       "quality_button",   "protect_button", "mic_button",         "sound_button",
      "participants_button", "end_call_button",  "chat_button",    "received_file_link", "drop_down"};
  // `set` names only what differs from a new facade's defaults; the loop restores those before
  // each case.
  struct Case {
    const char* name;
    std::function<void(SessionPanelFacade&)> set;
    QStringList present;
    const char* footer;
  } cases[] = {
      {"files only, hint without hotkey",
       [](SessionPanelFacade& p) {
         p.set_files_only(true);
         p.set_not_controlled(true);
         p.set_hotkey_hint(false);
       },
       {"hide_button", "chat_button"},
       "«Отключить» — разорвать сразу"},
      {"call only, control granted, a call",
       [](SessionPanelFacade& p) {
         // Compared with the next case, a call-only session loses the control switch, the end-call
         // button and the chat, and gets the take-back button because control was granted.
         p.set_call_only(true);
         p.set_control_granted(true);
         p.set_call_state(CallStatus::Running);
       },
       {"take_back_button", "share_button", "source_button", "quality_button", "protect_button", "mic_button",
        "sound_button", "participants_button"},
       "«Прекратить демонстрацию» — звонок продолжится · «Завершить звонок» — конец разговора"},
      {"screen session in a call: the switch without its label",
       [](SessionPanelFacade& p) { p.set_call_state(CallStatus::Running); },
       {"control_switch", "share_button", "source_button", "quality_button", "protect_button", "mic_button",
        "sound_button", "participants_button", "end_call_button", "chat_button"},
       "Ctrl+Alt+Shift+F12 — отключить сразу"},
      {"not showing, a file received, quality open",
       [](SessionPanelFacade& p) {
         // NoShare removes the source and quality buttons, yet the quality drop-down opened
         // through the facade is still shown.
         p.set_share_state(ShareStatus::NoShare);
         p.set_received_file("report.pdf");
         p.toggle_menu(PanelMenu::Quality);
       },
       {"control_switch", "control_label", "share_button", "protect_button", "chat_button", "received_file_link",
        "drop_down"},
       "Ctrl+Alt+Shift+F12 — отключить сразу"},
  };
  for (const auto& c : cases) {
    // The window stays bound to `panel`, so the object cannot be swapped between cases. Its
    // properties are overwritten with those of a new facade instead.
    SessionPanelFacade fresh;
    // Back to the defaults, then the case.
    for (int i = fresh.metaObject()->propertyOffset(); i < fresh.metaObject()->indexOfProperty("panel_width"); ++i) {
      const QMetaProperty p = fresh.metaObject()->property(i);
      // Read-only properties and object pointers are left out, which is why the participants model
      // is cleared by hand after the loop.
      if (p.isWritable() && !(p.metaType().flags() & QMetaType::PointerToQObject)) p.write(&panel, p.read(&fresh));
    }
    panel.set_participants(nullptr);
    c.set(panel);
    settle();
    expect_parts(
        *this, [&](const QString& n) { return exists(n); }, all, c.present, c.name);
    EXPECT_EQ(named("footer_hint")->property("text").toString(), QString(c.footer)) << c.name;
  }
  // The window still has the last case's size: the full layout with Quality open, 960 by 410.
  EXPECT_EQ(qw().width(), 960);
  EXPECT_EQ(qw().height(), 410);
}

TEST_F(SessionPanelTest, CompactAndStripPartsFollowTheirConditions) {
  // Set before open(), so the window is created compact and not switched to it.
  panel.set_compact(true);
  panel.set_call_only(true);
  panel.set_call_state(CallStatus::Running);
  panel.set_control_granted(true);
  panel.set_control_enabled(false);
  panel.set_protection_on(true);
  open();
  EXPECT_FALSE(exists("full_layout"));
  EXPECT_FALSE(exists("grip"));
  EXPECT_TRUE(exists("compact_layout"));
  const QStringList compact{"compact_share_button",    "compact_control_button", "compact_mic_button",
                            "compact_end_call_button", "compact_protect_button", "compact_hide_button"};
  // A call-only session with control granted but off: no control chip (a
  // call session gets control only by asking), no end-call chip, and the
  // red chip ends the call.
  expect_parts(
      *this, [&](const QString& n) { return exists(n); }, compact,
      {"compact_share_button", "compact_mic_button", "compact_protect_button"}, "compact, call only");
  // Leaving call-only brings in the control chip and a separate end-call chip. The red chip then
  // reads "Отключить", since ending the call has its own button.
  panel.set_call_only(false);
  settle();
  expect_parts(
      *this, [&](const QString& n) { return exists(n); }, compact,
      {"compact_share_button", "compact_control_button", "compact_mic_button", "compact_end_call_button",
       "compact_protect_button"},
      "compact, screen session in a call");
  EXPECT_EQ(named("compact_disconnect_button")->property("text").toString(), "Отключить");
  EXPECT_EQ(child(named("compact_control_button")->property("item").value<QQuickItem*>(), "caption")
                ->property("text")
                .toString(),
            "Вернуть управление");
  panel.set_call_only(true);
  settle();
  EXPECT_EQ(named("compact_disconnect_button")->property("text").toString(), "Завершить звонок");
  // The share state was never touched, so the title follows the rule for a call with a visible
  // screen and shows no count.
  EXPECT_EQ(named("compact_title")->property("text").toString(), "Звонок · экран виден");
  EXPECT_EQ(qw().width(), 840);
  EXPECT_EQ(qw().height(), 64);

  // `compact` stays true; mini takes precedence, and the compact layout is unloaded.
  panel.set_mini(true);
  // Control is now granted and enabled, so the strip says "Управляют" rather than "Звонок"
  // although the call still runs.
  panel.set_control_enabled(true);
  panel.set_not_controlled(false);
  settle();
  EXPECT_FALSE(exists("compact_layout"));
  EXPECT_TRUE(exists("strip"));
  const QStringList strip{"strip_protect_mark", "strip_take_back_button", "strip_mic_button", "strip_hide_button"};
  expect_parts(
      *this, [&](const QString& n) { return exists(n); }, strip,
      {"strip_protect_mark", "strip_take_back_button", "strip_mic_button"}, "strip, controlled");
  EXPECT_EQ(named("strip_state")->property("text").toString(), "Управляют");
  EXPECT_EQ(named("strip_disconnect_button")->property("text").toString(), "Завершить");
  EXPECT_EQ(qw().width(), 420);
  EXPECT_EQ(qw().height(), 52);
}

// The compact row's two arrow chips look alike: each names itself in a tip,
// a window of its own out of the panel's 64-px height, centred on the chip,
// while the pointer is on it.
TEST_F(SessionPanelTest, IconChipsNameThemselvesInATip) {
  panel.set_compact(true);
  // A set, so two chips with the same tip would leave one entry and fail the last check.
  QSet<QString> tips;
  for (const char* name : {"smaller_button", "expand_button"}) {
    SCOPED_TRACE(name);
    // Each pass gets a new window, so the tip left by the previous chip cannot satisfy or spoil
    // the checks.
    open();
    QQuickItem* chip = named(name);
    ASSERT_TRUE(chip);
    QQuickItem* tip_part = child(chip, "tip_part");
    ASSERT_TRUE(tip_part);
    EXPECT_EQ(tip_part->property("item").value<QObject*>(), nullptr) << "no tip before the pointer comes";
    hover(chip);
    // The loaded object is a window and not an item, hence the QObject read and the cast. The cast
    // gives null both for an unloaded tip and for one of another type.
    auto* tip = qobject_cast<QQuickWindow*>(tip_part->property("item").value<QObject*>());
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->isVisible());
    auto* text = tip->findChild<QObject*>("tip_text");
    ASSERT_TRUE(text);
    // The tip and the accessible name must agree, so a change to one has to reach the other.
    EXPECT_EQ(text->property("text").toString(), chip->property("accessible_label").toString());
    tips.insert(text->property("text").toString());
    if (QString(name) == "expand_button") save_shot(QStringLiteral("session_panel_chip_tip"), tip->grabWindow());
    EXPECT_FALSE(tip->geometry().intersects(qw().geometry())) << "out of the panel's window";
    // Both x values are in screen coordinates. One pixel is allowed because a QRect's centre is a
    // whole number.
    EXPECT_NEAR(tip->geometry().center().x(), chip->mapToGlobal(QPointF(chip->width() / 2, 0)).x(), 1);
    // Off the chip the tip goes; a chip with a caption has none.
    QQuickItem* end = named("compact_disconnect_button");
    hover(end);
    EXPECT_EQ(tip_part->property("item").value<QObject*>(), nullptr);
    EXPECT_EQ(child(end, "tip_part")->property("item").value<QObject*>(), nullptr);
  }
  EXPECT_EQ(tips, (QSet<QString>{"Ещё меньше", "Развернуть панель"}));
}

TEST_F(SessionPanelTest, ChipsWriteTheirPropertyBeforeTheyTell) {
  panel.set_control_granted(true);
  panel.set_control_enabled(false);
  panel.set_call_state(CallStatus::Running);
  open();
  // An entry pairs the signal's argument with the property as it stands at that moment. A chip
  // that told the controller first would log the old value, such as "control 1 (property 0)".
  QStringList heard;
  QObject::connect(&panel, &SessionPanelFacade::set_control_enabled_requested, [&](bool on) {
    heard << QStringLiteral("control %1 (property %2)").arg(on).arg(panel.control_enabled());
  });
  QObject::connect(&panel, &SessionPanelFacade::set_mic_muted_requested,
                   [&](bool on) { heard << QStringLiteral("mic %1 (property %2)").arg(on).arg(panel.mic_muted()); });
  QObject::connect(&panel, &SessionPanelFacade::set_compact_requested, [&](bool on) {
    // Records the menu instead of `compact`, to show that the drop-down is already closed when the
    // controller hears of the collapse.
    heard << QStringLiteral("compact %1 (menu %2)").arg(on).arg(static_cast<int>(panel.open_menu()));
  });
  QObject::connect(&panel, &SessionPanelFacade::set_mini_requested,
                   [&](bool on) { heard << QStringLiteral("mini %1 (property %2)").arg(on).arg(panel.mini()); });

  auto* sw = named("control_switch")->property("item").value<QQuickItem*>();
  press_on(child(sw, "track"));
  // The microphone begins muted here: the first press logs "mic 0" and the second "mic 1".
  press_on(chip_of("mic_button"));
  press_on(chip_of("mic_button"));
  // Opens a drop-down so that the collapse below has one to close.
  press_on(chip_of("sound_button"));
  EXPECT_EQ(panel.open_menu(), PanelMenu::Sound);
  press_on(child(named("collapse_button"), "chip"));
  EXPECT_EQ(panel.open_menu(), PanelMenu::None);
  EXPECT_TRUE(exists("compact_layout"));
  press_on(child(named("smaller_button"), "chip"));
  EXPECT_TRUE(exists("strip"));
  // Leaving the strip asks for the compact layout; the controller sets it.
  press_on(child(named("more_buttons"), "chip"));
  EXPECT_EQ(heard, (QStringList{"control 1 (property 1)", "mic 0 (property 0)", "mic 1 (property 1)",
                                "compact 1 (menu 0)", "mini 1 (property 1)", "mini 0 (property 0)"}));
}

TEST_F(SessionPanelTest, ShareChipUnavailableWhileTheViewerLooksAway) {
  panel.set_share_state(ShareStatus::PictureOff);
  open();
  // Counts over the whole test. The press under PictureOff must add nothing, so the two entries at
  // the end belong to Showing, which asks for false, and NoShare, which asks for true.
  QSignalSpy showing(&panel, &SessionPanelFacade::set_showing);
  press_on(chip_of("share_button"));
  EXPECT_EQ(showing.size(), 0);
  panel.set_share_state(ShareStatus::Showing);
  press_on(chip_of("share_button"));
  panel.set_share_state(ShareStatus::NoShare);
  press_on(chip_of("share_button"));
  ASSERT_EQ(showing.size(), 2);
  EXPECT_FALSE(showing[0][0].toBool());
  EXPECT_TRUE(showing[1][0].toBool());
}

// The add-to-call drop-down hands the ID as typed to call_peer and shows the
// controller's message under the field; the field is the panel's
// call_id_text both ways, so the controller can empty it.
TEST_F(SessionPanelTest, AddToCallFormRaisesCallPeerAsTyped) {
  panel.set_call_state(CallStatus::Running);
  open();
  panel.toggle_menu(PanelMenu::AddToCall);
  settle();
  ASSERT_TRUE(exists("add_to_call_menu"));
  QQuickItem* form = named("add_to_call_form");
  ASSERT_NE(form, nullptr);
  QSignalSpy called(&panel, &SessionPanelFacade::call_peer);
  // The leading space is deliberate input: it must come out of call_peer untouched, so neither the
  // form nor the facade may trim or reformat the ID.
  form->setProperty("text", QStringLiteral(" 482-913-053"));
  press_on(child(form, "call_button"));
  ASSERT_EQ(called.size(), 1);
  EXPECT_EQ(called[0][0].toString(), QStringLiteral(" 482-913-053"));
  QQuickItem* status = child(form, "status_line");
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->isVisible());
  // An empty notice hides the status line and a non-empty one shows it. The typed text survives
  // both the press and the message, so the user can correct it.
  panel.set_call_notice(QStringLiteral("В ID должно быть 9 цифр"));
  settle();
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(panel.call_id_text(), QStringLiteral(" 482-913-053"));
  // The opposite direction: the facade is written and the field follows.
  panel.set_call_id_text({});
  settle();
  EXPECT_EQ(form->property("text").toString(), QString());
  panel.toggle_menu(PanelMenu::AddToCall);
  settle();
  EXPECT_FALSE(exists("add_to_call_menu"));
}

// Drop-down 4 begins with who is in the call once there is anyone; drop-down
// 3's switches write the panel's value before they tell the controller.
TEST_F(SessionPanelTest, CallBlockAndSoundDropDown) {
  // Local to the test, so it is gone before TearDown closes the window; the facade has to let go
  // of it at the end.
  PanelParticipantModel people;
  panel.set_participants(&people);
  panel.set_call_state(CallStatus::Running);
  open();
  panel.toggle_menu(PanelMenu::AddToCall);
  settle();
  ASSERT_TRUE(exists("add_to_call_menu"));
  EXPECT_FALSE(exists("call_block")) << "nobody in the call: the form's heading comes first";
  // The rows and the count are two separate inputs, so the test changes both, here and again when
  // the call empties.
  people.set_rows({{"Анна", "482-913-053", true}, {"Борис", "", false}});
  panel.set_participant_count(2);
  settle();
  ASSERT_TRUE(exists("call_block"));
  QStringList texts;
  QList<bool> lit;
  // walk_all can reach the same row through its QObject parent and its visual parent; without the
  // set its text could be listed twice.
  QSet<QObject*> seen_rows;
  walk_all([&](QObject* o) {
    if (o->objectName() != "participant_row" || seen_rows.contains(o)) return;
    seen_rows.insert(o);
    auto* row = qobject_cast<QQuickItem*>(o);
    texts << child(row, "participant_text")->property("text").toString();
    lit << (child(row, "speaking_dot")->property("color").value<QColor>() == QColor("#3FCF8E"));
  });
  // A row with an ID reads "ID · name"; with an empty ID the name stands alone, without the
  // separator.
  EXPECT_EQ(texts, (QStringList{"482-913-053 · Анна", "Борис"}));
  EXPECT_EQ(lit, (QList<bool>{true, false}));
  people.set_rows({});
  panel.set_participant_count(0);
  settle();
  EXPECT_FALSE(exists("call_block"));

  // Replaces AddToCall directly, with no closing toggle in between; the window then grows from 410
  // to 460.
  panel.toggle_menu(PanelMenu::Sound);
  settle();
  ASSERT_TRUE(exists("sound_menu"));
  EXPECT_EQ(qw().height(), 460);
  // Stores the property's value at the time of the signal. The single `false` shows that noise
  // suppression was on, that one press sends one signal, and that the value was written first.
  std::vector<bool> seen;
  QObject::connect(&panel, &SessionPanelFacade::voice_settings_changed, &panel,
                   [&] { seen.push_back(panel.noise_suppression()); });
  QQuickItem* mixer = named("sound_menu")->property("item").value<QQuickItem*>();
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(child(mixer, "computer_sound_row")->height(), 0) << "the panel has no computer sound row";
  press_on(child(child(mixer, "noise_row"), "switch"));
  EXPECT_EQ(seen, std::vector<bool>{false});
  EXPECT_FALSE(panel.noise_suppression());
  panel.set_participants(nullptr);
}

// From two viewers on, each has a line with its own "Отключить", which
// names its row; the header then only counts them.
TEST_F(SessionPanelTest, EachViewerHasALineAndItsOwnDisconnect) {
  PanelViewerModel viewers;
  panel.set_viewers(&viewers);
  // The first field is the key handed back by disconnect_viewer, the second the text shown in the
  // line.
  viewers.set_rows({{"7", "Анна · 482 913 053 · буфер обмена"}});
  // The facade takes the rows, the number of lines and the number of viewers separately, and the
  // test keeps the three in step.
  panel.set_viewer_line_count(1);
  panel.set_viewer_count(1);
  panel.set_peer_line("Анна · 482 913 053 · буфер обмена");
  open();
  EXPECT_FALSE(exists("viewer_lines")) << "one viewer: the header names them";
  EXPECT_EQ(qw().height(), 148);

  viewers.set_rows({{"7", "Анна · 482 913 053 · буфер обмена"}, {"9", "633 964 728 · файлы"}});
  panel.set_viewer_line_count(2);
  panel.set_viewer_count(2);
  settle();
  ASSERT_TRUE(exists("viewer_lines"));
  // Two lines add 78 to the full layout, giving 226.
  EXPECT_EQ(qw().height(), 148 + 10 + 2 * 36 - 4);
  EXPECT_EQ(named("subtitle")->property("text").toString(), "2 подключения");
  EXPECT_EQ(named("end_button")->property("text").toString(), "Отключить всех");
  QStringList texts;
  QList<QQuickItem*> buttons;
  QSet<QObject*> seen;
  walk_all([&](QObject* o) {
    if (o->objectName() != "viewer_line" || seen.contains(o)) return;
    seen.insert(o);
    auto* row = qobject_cast<QQuickItem*>(o);
    texts << child(row, "viewer_text")->property("text").toString();
    buttons << child(row, "disconnect_viewer_button");
  });
  EXPECT_EQ(texts, (QStringList{"Анна · 482 913 053 · буфер обмена", "633 964 728 · файлы"}));
  // Must be fatal, because buttons[1] is used below.
  ASSERT_EQ(buttons.size(), 2);
  QSignalSpy one(&panel, &SessionPanelFacade::disconnect_viewer);
  QSignalSpy all(&panel, &SessionPanelFacade::disconnect_all);
  press_on(child(buttons[1], "chip"));
  ASSERT_EQ(one.size(), 1);
  // The signal carries the row's key "9" and not its position 1, so the right viewer is meant even
  // if the rows move.
  EXPECT_EQ(one[0][0].toString(), "9");
  EXPECT_EQ(all.size(), 0);
  save_shot("session_panel_two_viewers", shot());
  // The model dies with this function while the window lives until TearDown.
  panel.set_viewers(nullptr);
}

// One window goes through all the states and nothing is reset between shots: what a step sets
// stays in the later pictures unless it is cleared. Moving a step changes the shots after it.
TEST_F(SessionPanelTest, ScreenshotsOfTheLayouts) {
  panel.set_peer_line("482 913 053 · буфер обмена · файлы");
  panel.set_control_granted(true);
  panel.set_control_enabled(true);
  panel.set_received_file("report.pdf");
  panel.set_unread_chat(3);
  panel.set_tick(3725);
  open();
  QList<QPair<QString, QImage>> shots;
  shots << qMakePair(QStringLiteral("full_controlled"), shot());
  panel.set_file_status(QStringLiteral("Получен файл «report.pdf» (2 КБ)"));
  EXPECT_EQ(named("footer_hint")->property("text").toString(), panel.file_status());
  shots << qMakePair(QStringLiteral("full_file_received"), shot());
  // A file status takes the footer's place while it is set; clearing it brings the ordinary hint
  // back for the next shots.
  panel.set_file_status({});
  panel.set_control_enabled(false);
  panel.set_not_controlled(true);
  panel.set_call_state(CallStatus::Running);
  panel.set_participant_count(3);
  panel.set_protection_on(true);
  panel.set_protection_incomplete(true);
  shots << qMakePair(QStringLiteral("full_call_protected"), shot());
  panel.toggle_menu(PanelMenu::Quality);
  panel.set_frame_rate(60);
  shots << qMakePair(QStringLiteral("quality_menu"), shot());
  // Takes the place of the open Quality menu; a second toggle of Quality would have closed it and
  // left none.
  panel.toggle_menu(PanelMenu::Sound);
  // At level 0.12 the fill is expected at 0.48 of its track, four times the level, within a pixel.
  // Time is moved on before the width is measured.
  panel.set_mic_level(0.12);  // the meter about half way
  advance(400);
  {
    QQuickItem* menu = named("sound_menu");
    ASSERT_NE(menu, nullptr);
    QQuickItem* fill = child(menu->property("item").value<QQuickItem*>(), "meter_fill");
    ASSERT_NE(fill, nullptr);
    EXPECT_NEAR(fill->width(), 0.48 * (fill->parentItem()->width()), 1.0);
  }
  shots << qMakePair(QStringLiteral("sound_drop_down"), shot());
  PanelParticipantModel people;
  people.set_rows({{"Анна", "482-913-053", true}, {"Борис", "", false}});
  panel.set_participants(&people);
  panel.toggle_menu(PanelMenu::AddToCall);
  panel.set_call_notice(QStringLiteral("Проверьте ID — похоже, опечатка"));
  shots << qMakePair(QStringLiteral("add_to_call_drop_down"), shot());
  // Closes AddToCall as well as changing the layout, so the compact shot has no menu left open.
  panel.collapse();
  shots << qMakePair(QStringLiteral("compact"), shot());
  panel.set_mini(true);
  shots << qMakePair(QStringLiteral("strip"), shot());
  panel.set_participants(nullptr);
  // Files are written after the last state has been captured, so an ASSERT that fails on the way
  // leaves none of these shots. "strip" is saved as "session_panel_strip".
  for (const auto& [name, image] : shots) save_shot(QStringLiteral("session_panel_") + name, image);
}
