// The main window's content hosted with a facade and no controller: which
// parts exist for which state, navigation, the copy confirmation, the toast,
// dialog focus, and the shared widgets' behaviour.
#include <QAccessible>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

// Reads the "item" property of a QML Loader, which is null while the Loader is inactive. An object
// with no such property also counts as not loaded, since the invalid variant converts to a null
// pointer. The argument itself must not be null.
bool part_loaded(QObject* loader) { return loader->property("item").value<QObject*>() != nullptr; }

// Sends one press and release per UTF-16 unit, with the character carried as the event's text and
// no real key code. A text field therefore sees one edit per letter: "ан" makes two edits, which
// the search field test counts.
void type(QWindow& window, const QString& text) {
  for (const QChar ch : text) QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Fixture for tests that need the whole window content. A test calls show_content() first, then
// changes state through main_ (the facade) or state() (call phase, full screen), calls settle(),
// and looks the parts up by object name.
class ShellTest : public UiTest {
 protected:
  // The facade is made first because the QML below binds to it while it loads, and it is attached
  // last because attach() takes the window and its UiState. The final settle() lets the bindings
  // that follow from attaching take effect before the test looks at anything.
  void show_content(int width = 1200, int height = 780) {
    main_ = MainWindow::create_detached();
    // The binding goes through window_root because a bare "main" inside MainWindowContent would
    // name that object's own property and bind it to itself. The facade is passed as a plain
    // QObject pointer, so the QML side takes no share in owning it.
    host(QStringLiteral("property MainWindowFacade main\n"
                        "MainWindowContent { objectName: \"content\"; anchors.fill: parent; main: window_root.main }"),
         width, height, {{QStringLiteral("main"), QVariant::fromValue(static_cast<QObject*>(main_.get()))}});
    main_->attach(&qwindow(), &window().ui_state());
    settle();
  }
  // The same UiState that attach() was given, so a call phase or full screen set here reaches the
  // facade too; home_page_visible() and page_content_width() are checked that way.
  UiState& state() { return window().ui_state(); }

  // Puts a tall block into a page's column, as a long page would have.
  void lengthen(const QString& frame, qreal height) {
    // The new block gets the column as both its visual and its owning parent, so it is deleted
    // together with the column and needs no cleanup here. It stays for the rest of the test, and a
    // second call would add a further block.
    QQuickItem* column = child(item(frame), QStringLiteral("page_column"));
    auto* block = new QQuickItem(column);
    block->setHeight(height);
    block->setWidth(10);
    grab();  // lays the column out
  }

  // Holds the facade for the test's duration. The hosted content has only a raw pointer to it, so
  // it must not be reset or replaced while the content is still in use.
  std::shared_ptr<MainWindow> main_;
};

// Object names of the page frames, in no particular page order. The list is kept by hand, apart
// from k_pages: a new page has to be added here as well, or the overflow and visibility tests pass
// over it without failing.
const QStringList k_frames = {"home_page_frame",      "contacts_page_frame", "history_page_frame",
                              "profile_page_frame",   "trusted_page_frame",  "files_page_frame",
                              "messenger_page_frame", "settings_page_frame"};

}  // namespace

// The window's own conditional parts, each with the state that makes it
// exist and the state that removes it.
TEST_F(ShellTest, ConditionalPartsFollowTheirConditions) {
  show_content();
  // One conditional part with the two facade calls that create and remove it. The calls are stored
  // as functions because each part hangs on a different setter.
  struct Row {
    const char* part;
    std::function<void(MainWindow&)> on;
    std::function<void(MainWindow&)> off;
  };
  const std::vector<Row> rows = {
      {"compact_sidebar_part", [](MainWindow& m) { m.set_sidebar_collapsed(true); },
       [](MainWindow& m) { m.set_sidebar_collapsed(false); }},
      {"main_sidebar_part", [](MainWindow& m) { m.set_sidebar_collapsed(false); },
       [](MainWindow& m) { m.set_sidebar_collapsed(true); }},
      // A single space is a message; only the empty text hides the toast.
      {"toast_part", [](MainWindow& m) { m.set_flash_text(" "); }, [](MainWindow& m) { m.set_flash_text(""); }},
      {"new_contact_dialog_part", [](MainWindow& m) { m.set_add_contact_dialog_open(true); },
       [](MainWindow& m) { m.set_add_contact_dialog_open(false); }},
      {"edit_contact_dialog_part", [](MainWindow& m) { m.set_edit_contact_dialog_open(true); },
       [](MainWindow& m) { m.set_edit_contact_dialog_open(false); }},
      {"new_chat_dialog_part", [](MainWindow& m) { m.set_new_chat_dialog_open(true); },
       [](MainWindow& m) { m.set_new_chat_dialog_open(false); }},
      {"update_dialog_part", [](MainWindow& m) { m.set_update_dialog_open(true); },
       [](MainWindow& m) { m.set_update_dialog_open(false); }},
  };
  for (const Row& row : rows) {
    // Looks up the Loader, not the part inside it. The Loader exists in both states and only its
    // item comes and goes, so this pointer stays valid across the on and off steps below. A
    // misspelt part name stops the test here instead of crashing in part_loaded().
    QObject* part = find(row.part);
    ASSERT_NE(part, nullptr) << row.part;
    row.on(*main_);
    settle();
    EXPECT_TRUE(part_loaded(part)) << row.part << " after its condition became true";
    row.off(*main_);
    settle();
    EXPECT_FALSE(part_loaded(part)) << row.part << " after its condition became false";
  }
  // The compact and the full column never exist together.
  main_->set_sidebar_collapsed(true);
  settle();
  // Comparing the two flags with != is an exclusive or, so this also fails when neither column
  // exists, not just when both do.
  EXPECT_TRUE(part_loaded(find("compact_sidebar_part")) != part_loaded(find("main_sidebar_part")));
}

TEST_F(ShellTest, PageScrollBarsExistOnlyForOverflow) {
  show_content(1200, 780);
  // No page is selected in this loop, so most frames are checked while hidden. Their overflow and
  // their scroll bar must be right even before the page is shown.
  for (const QString& frame : k_frames) {
    if (frame == "messenger_page_frame") continue;  // scrolls its own lists
    QObject* bar = child(item(frame), QStringLiteral("scroll_bar_part"));
    // Filled pages may be taller than the window already.
    const bool overflows = item(frame)->property("scrollable").toBool();
    // Expects the bar to agree with the page's own "scrollable" flag, whichever value that has at
    // this size. The fixed expectation comes after lengthen(), where a 2000 high block cannot fit
    // in a 780 high window.
    EXPECT_EQ(part_loaded(bar), overflows) << frame.toStdString() << (overflows ? " overflows" : " fits");
    lengthen(frame, 2000);
    EXPECT_TRUE(part_loaded(bar)) << frame.toStdString() << " is long";
  }
}

TEST_F(ShellTest, OnePageShowsAtATimeAndTheCallTakesTheHomePage) {
  show_content();
  // Page and phase are plain numbers so that the table can also hold values such as -1 and 9, for
  // which no frame is expected. They are cast to the enums only when they are set.
  struct Case {
    int page;
    int phase;
    const char* frame;  // "" for none
    bool call_view;
  };
  // Page 0 gives way to the call view in phases 1 and 3, while pages 1, 3 and 8 keep their own
  // frame during a call. Pages 7, 9 and -1 show no frame at all, and the row {7, 1} makes sure
  // that an empty page area during a call does not bring up the call view.
  const Case cases[] = {
      {0, 0, "home_page_frame", false},
      {0, 1, "", true},
      {0, 3, "", true},
      {1, 0, "contacts_page_frame", false},
      {1, 2, "contacts_page_frame", false},
      {2, 0, "history_page_frame", false},
      {3, 1, "files_page_frame", false},
      {4, 0, "settings_page_frame", false},
      {5, 0, "profile_page_frame", false},
      {6, 0, "trusted_page_frame", false},
      {7, 0, "", false},
      {7, 1, "", false},
      {8, 3, "messenger_page_frame", false},
      {9, 0, "", false},
      {-1, 0, "", false},
  };
  for (const Case& c : cases) {
    main_->set_current_page(static_cast<Page>(c.page));
    state().set_call_phase(static_cast<CallPhase>(c.phase));
    settle();
    for (const QString& frame : k_frames) {
      // An empty expected name equals none of the frame names, so for those rows each frame has to
      // be hidden. For the other rows exactly one comparison is true, which checks both the shown
      // frame and the absence of the rest.
      EXPECT_EQ(item(frame)->isVisible(), frame == c.frame)
          << "page " << c.page << " phase " << c.phase << ": " << frame.toStdString();
    }
    EXPECT_EQ(part_loaded(find("call_view_part")), c.call_view) << "page " << c.page << " phase " << c.phase;
    EXPECT_EQ(main_->home_page_visible(), c.page == 0 && c.phase == 0);
  }
}

TEST_F(ShellTest, NavigationWidthMovesThePageArea) {
  show_content(1200, 780);
  QQuickItem* area = item("page_area");
  EXPECT_EQ(area->x(), 240);
  // The full column takes 240 of the 1200 pixels and leaves 960 for the pages.
  EXPECT_EQ(area->width(), 960);
  main_->set_sidebar_collapsed(true);
  settle();
  EXPECT_EQ(area->x(), 72);
  // The edge is one pixel left of the page area: the collapsed column covers x 0 to 71, and its
  // last pixel is the line.
  EXPECT_EQ(item("navigation_edge")->x(), 71);
  state().set_full_screen(true);
  settle();
  // Full screen is entered while the sidebar is still collapsed, so this also shows that full
  // screen gives up the remaining 72 pixels. The content width below is then counted from the full
  // 1200: 1200 - 96 = 1104.
  EXPECT_EQ(area->x(), 0);
  EXPECT_EQ(area->width(), 1200);
  EXPECT_FALSE(item("navigation_area")->isVisible());
  EXPECT_EQ(main_->page_content_width(), 1200 - 96);
}

// The data folder's notice: a band over the page area for as long as its
// text is set, naming the folder and the reason; the pages move down under
// it and come back up once it goes.
TEST_F(ShellTest, TheDataFolderNoticeSitsAboveThePagesWhileItLasts) {
  show_content(1200, 780);
  QObject* part = find("data_folder_notice_part");
  ASSERT_NE(part, nullptr);
  EXPECT_FALSE(part_loaded(part));
  EXPECT_EQ(item("page_area")->y(), 0);
  const QString text = QStringLiteral(
      "В папку /home/анна/.local/share/Zavlink нельзя записать (Operation not permitted): новые настройки, "
      "сообщения и контакты не сохранятся после выхода из программы.");
  main_->set_data_folder_notice(text);
  settle();
  ASSERT_TRUE(part_loaded(part));
  // The notice's real height is read from the loaded item, so the checks below hold however many
  // lines the text wraps to. The page area starts where the notice ends and loses the same height,
  // which keeps its bottom edge at 780.
  QQuickItem* notice = part->property("item").value<QQuickItem*>();
  EXPECT_EQ(item("page_area")->y(), notice->height());
  EXPECT_EQ(item("page_area")->height(), 780 - notice->height());
  EXPECT_EQ(qobject_cast<QQuickItem*>(part)->x(), 240) << "over the page area, beside the navigation";
  EXPECT_EQ(item("data_folder_notice_text")->property("text").toString(), text);
  EXPECT_EQ(item("data_folder_notice_title")->property("text").toString(),
            QStringLiteral("Изменения и сообщения не сохраняются"));
  save_shot("main_window_data_folder_notice", grab());

  // An empty text removes the notice. The checks after it make sure that no gap is left: the page
  // area is back at y 0 with the full 780.
  main_->set_data_folder_notice({});
  settle();
  EXPECT_FALSE(part_loaded(part));
  EXPECT_EQ(item("page_area")->y(), 0);
  EXPECT_EQ(item("page_area")->height(), 780);
}

TEST_F(ShellTest, EntriesSelectTheirPageThenReportIt) {
  show_content();
  std::vector<std::pair<Page, Page>> reported;  // (argument, current_page when called)
  // The lambda runs during the signal itself, so it records what current_page() returned at that
  // moment. If the page were reported before it was set, the second value would still be the page
  // of the previous click.
  QObject::connect(main_.get(), &MainWindow::page_selected,
                   [&](Page page) { reported.emplace_back(page, main_->current_page()); });

  // Each entry leads to a different page from the one before it, and the first differs from the
  // last, so a click that changes nothing cannot pass in the second round either. The connect
  // entry has to stay last: the refresh check after the loops expects the current page to be Home.
  const std::vector<std::pair<QString, Page>> entries = {
      {"messages_entry", Page::Messenger}, {"contacts_entry", Page::Contacts}, {"history_entry", Page::History},
      {"files_entry", Page::Files},        {"trusted_entry", Page::Trusted},   {"settings_entry", Page::Settings},
      {"profile_button", Page::Profile},   {"connect_entry", Page::Home}};
  for (bool collapsed : {false, true}) {
    // Both columns use the same entry names. Looking an entry up by name works because only one of
    // the columns exists at a time, and the lookup has to follow settle(), once the switch is
    // complete.
    main_->set_sidebar_collapsed(collapsed);
    settle();
    for (const auto& [name, page] : entries) {
      reported.clear();
      click(item(name));
      EXPECT_EQ(main_->current_page(), page) << name.toStdString() << (collapsed ? " collapsed" : "");
      ASSERT_EQ(reported.size(), 1u) << name.toStdString();
      EXPECT_EQ(reported[0], std::make_pair(page, page)) << "the page is set before it is reported";
    }
  }
  // The file page's refresh reports its page and leaves the page where it is.
  reported.clear();
  main_->refresh_files_page();
  EXPECT_EQ(main_->current_page(), Page::Home);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].first, Page::Files);
}

// Every page of the window once in the page list, with names of its own: a
// page left out has no frame, a name used twice finds the wrong item.
TEST(PageList, HoldsEveryPageOnceWithItsOwnNames) {
  const QMetaEnum pages = QMetaEnum::fromType<Page>();
  for (int i = 0; i < pages.keyCount(); ++i) {
    // Counts the entries for this enum value, so a page left out gives 0 and a page listed twice
    // gives 2. The entry's position in the list does not matter.
    const auto listed = std::count_if(k_pages.begin(), k_pages.end(),
                                      [&](const PageEntry& e) { return static_cast<int>(e.page) == pages.value(i); });
    EXPECT_EQ(listed, 1) << pages.key(i);
  }
  // Once each enum value is known to be listed exactly once, equal sizes also rule out an entry
  // whose page is not a value of the enum.
  EXPECT_EQ(k_pages.size(), static_cast<std::size_t>(pages.keyCount()));
  QSet<QString> names;
  for (const PageEntry& e : k_pages) {
    // An empty and a null QString compare equal, so this rejects a null component name as well as
    // an empty one.
    EXPECT_NE(QString::fromUtf8(e.component), QString()) << e.frame_name;
    // Frame and entry names go into one set because both are object names that the tests look up
    // in the same window: a frame may not share a name with an entry either. Empty names are
    // skipped, as several pages may go without one.
    for (const char* name : {e.frame_name, e.entry_name}) {
      if (QString::fromUtf8(name).isEmpty()) continue;
      EXPECT_FALSE(names.contains(QString::fromUtf8(name))) << name;
      names.insert(QString::fromUtf8(name));
    }
  }
}

// An entry's badge names a count the window's facade holds and announces,
// and has a rule to write it: a misspelt name would leave the badge empty.
TEST(PageList, BadgesNameACountOfTheWindow) {
  const QMetaObject& window = MainWindow::staticMetaObject;
  for (const PageEntry& e : k_pages) {
    // An empty badge_count means the entry has no badge; the pointer is read directly, so it must
    // not be null. The name and the rule have to come together: a count without a rule fails the
    // next check, and so does a rule without a count.
    const bool counted = *e.badge_count != '\0';
    EXPECT_EQ(counted, e.badge != nullptr) << e.frame_name;
    if (!counted) continue;
    const int at = window.indexOfProperty(e.badge_count);
    // Stops here when there is no such property, because the index would be -1 and the checks on
    // type and notify signal would describe nothing.
    ASSERT_GE(at, 0) << e.badge_count;
    EXPECT_EQ(window.property(at).metaType(), QMetaType::fromType<int>()) << e.badge_count;
    // QML bindings re-evaluate on a notify signal. Without one the badge would keep the count it
    // had when the entry was created.
    EXPECT_TRUE(window.property(at).hasNotifySignal()) << e.badge_count;
  }
}

// Both columns list the entries of the page list in its order, with its
// titles; the page area has one frame per listed page, holding that page.
TEST_F(ShellTest, NavigationAndFramesFollowThePageList) {
  show_content();
  for (bool collapsed : {false, true}) {
    main_->set_sidebar_collapsed(collapsed);
    settle();
    // Starts below zero so that a first entry at scene y 0 still counts as lower than nothing. It
    // is reset for each column, since the two are measured separately.
    qreal above = -1;
    for (const PageEntry& e : k_pages) {
      if (QString::fromUtf8(e.entry_name).isEmpty()) continue;
      QQuickItem* entry = item(QString::fromUtf8(e.entry_name));
      ASSERT_NE(entry, nullptr) << e.entry_name;
      EXPECT_EQ(entry->property("label").toString(), QString::fromUtf8(e.title)) << e.entry_name;
      EXPECT_NE(entry->property("icon").toString(), QString()) << e.entry_name;
      // Measured in scene coordinates because entries may have different parents, where their own
      // y values could not be compared. The strict comparison also fails two entries that lie at
      // the same height.
      const qreal y = entry->mapToScene(QPointF()).y();
      EXPECT_GT(y, above) << e.entry_name << (collapsed ? " collapsed" : "");
      above = y;
    }
  }
  for (const PageEntry& e : k_pages) {
    QQuickItem* frame = item(QString::fromUtf8(e.frame_name));
    ASSERT_NE(frame, nullptr) << e.frame_name;
    bool holds_page = false;
    // Declared as std::function because the lambda calls itself to go down the item tree. It
    // searches the frame at any depth, so the page need not be a direct child of its frame.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
      // Qt names the class of a QML component after its type plus a suffix that begins with an
      // underscore and ends in a number. Matching the name with the underscore accepts any number
      // but not a longer type name that merely starts the same way.
      if (QString::fromUtf8(at->metaObject()->className()).startsWith(QString::fromUtf8(e.component) + "_"))
        holds_page = true;
      for (QQuickItem* c : at->childItems()) walk(c);
    };
    walk(frame);
    EXPECT_TRUE(holds_page) << e.frame_name << " holds " << e.component;
  }
}

TEST_F(ShellTest, EntryBadgesAndCallMarkFollowTheWindow) {
  show_content();
  // Looks the entry up again on each use. Switching the column destroys the old entries and
  // creates new ones under the same names, so a pointer kept from the first round would dangle in
  // the second.
  auto entry = [&](const char* name) { return item(name); };
  for (bool collapsed : {false, true}) {
    main_->set_sidebar_collapsed(collapsed);
    main_->set_unread_message_count(100);
    main_->set_contacts_count(250);
    main_->update_dialog()->set_update_state(UpdateState::Available);
    state().set_call_phase(CallPhase::Calling);
    // Set again in each round because the first round leaves the timer at 3600 seconds. With the
    // phase Calling, the entry shows a word for the call and not a time.
    state().set_call_seconds(0);
    settle();
    // The message count is cut off above 99, while the contact count of 250 is written out in
    // full: the limit belongs to the badge's own rule and not to the entry.
    EXPECT_EQ(entry("messages_entry")->property("badge").toString(), "99+");
    EXPECT_TRUE(entry("messages_entry")->property("badge_accent").toBool());
    EXPECT_EQ(entry("contacts_entry")->property("badge").toString(), "250");
    EXPECT_FALSE(entry("contacts_entry")->property("badge_accent").toBool());
    // The collapsed column has room for a single mark only, so the same update state is shown
    // there as "!" and as a word in the full column.
    EXPECT_EQ(entry("settings_entry")->property("badge").toString(), collapsed ? "!" : "новое");
    EXPECT_EQ(entry("connect_entry")->property("call_state").toInt(), 1);
    EXPECT_EQ(entry("connect_entry")->property("accessible_label").toString(), "Подключение, идёт вызов");
    EXPECT_EQ(entry("history_entry")->property("call_state").toInt(), 0) << "only the connect entry";
    if (!collapsed) {
      EXPECT_EQ(entry("connect_entry")->property("call_status").toString(), "вызов");
    }
    // The second half moves all values the other way on the entries that already exist. A
    // connected call gives state 2 and shows its duration, 3600 seconds as "1:00:00"; a count of 0
    // and a failed update leave their badges empty.
    state().set_call_phase(CallPhase::PeerSharing);
    state().set_call_seconds(3600);
    main_->set_unread_message_count(0);
    main_->update_dialog()->set_update_state(UpdateState::Failed);
    settle();
    EXPECT_EQ(entry("connect_entry")->property("call_state").toInt(), 2);
    if (!collapsed) {
      EXPECT_EQ(entry("connect_entry")->property("call_status").toString(), "1:00:00");
    }
    EXPECT_EQ(entry("messages_entry")->property("badge").toString(), "");
    EXPECT_EQ(entry("settings_entry")->property("badge").toString(), "");
  }
}

TEST_F(ShellTest, ProfileCardShowsNameIdAndCopies) {
  show_content();
  // Fixes how long the confirmation lasts, in milliseconds. The timing checks further down are
  // reckoned from this 1000.
  main_->set_copied_interval(1000);
  int copies = 0;
  QObject::connect(main_.get(), &MainWindow::copy_device_id, [&] { ++copies; });
  QQuickItem* id_line = item("id_line");
  EXPECT_EQ(item("name_line")->property("text").toString(), "Профиль");
  EXPECT_EQ(id_line->property("text").toString(), "ID ещё не получен");
  EXPECT_FALSE(part_loaded(find("copy_part"))) << "no ID, nothing to copy";
  EXPECT_TRUE(part_loaded(find("placeholder_part")));

  main_->set_profile_name("Анна");
  main_->set_device_id_text("482 913 053");
  settle();
  EXPECT_TRUE(part_loaded(find("avatar_part")));
  EXPECT_EQ(id_line->property("text").toString(), "482 913 053");
  EXPECT_EQ(id_line->property("font").value<QFont>().family(), "JetBrains Mono");

  // Started before the click, so the measured time is never shorter than the time since the
  // confirmation began. The lower bound of 1000 at the end depends on this order.
  QElapsedTimer since_first;
  since_first.start();
  click(item("copy_button"));
  EXPECT_EQ(copies, 1);
  EXPECT_TRUE(main_->sidebar_id_copied());
  EXPECT_EQ(id_line->property("text").toString(), "ID скопирован");
  // The ID is set in a monospaced font and the confirmation in the text font, so the font has to
  // change along with the text on the same line.
  EXPECT_EQ(id_line->property("font").value<QFont>().family(), "Onest");

  // A second copy copies again but does not extend the confirmation.
  QTest::qWait(300);
  click(item("copy_button"));
  EXPECT_EQ(copies, 2);
  auto* timer = main_->findChild<QTimer*>("sidebar_id_copied_timer");
  ASSERT_NE(timer, nullptr);
  // About 300 ms of the 1000 are gone, so at most 700 may remain, plus 5 for timer inaccuracy. A
  // timer restarted by the second click would still have nearly 1000 left.
  EXPECT_LE(timer->remainingTime(), 1000 - 300 + 5);
  while (main_->sidebar_id_copied() && since_first.elapsed() < 5000) QTest::qWait(20);
  // The loop above gives up after 5 seconds, so a confirmation that never ends fails here instead
  // of hanging the test.
  EXPECT_FALSE(main_->sidebar_id_copied());
  // Catches the opposite mistake to an extended confirmation: a second click that ended it would
  // bring this down to little more than 300.
  EXPECT_GE(since_first.elapsed(), 1000);
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(id_line->property("text").toString(), "482 913 053");

  // The card's ID copies only while there is one.
  main_->set_device_id_text("");
  // Called directly, since with no ID the copy button does not exist and there is nothing to
  // click. The count stays at 2 and no confirmation appears.
  main_->copy_device_id_from_card();
  EXPECT_EQ(copies, 2);
  EXPECT_FALSE(main_->device_id_copied());
}

TEST_F(ShellTest, ToastShowsAnyNonEmptyText) {
  show_content(1200, 780);
  main_->set_flash_text(" ");
  settle();
  QQuickItem* pill = item("toast_pill");
  EXPECT_EQ(pill->height(), 40);
  // The pill's top is at 780 - 64 = 716, and with its height of 40 it ends at 756, which is 24
  // above the window's bottom edge.
  EXPECT_EQ(pill->y(), 780 - 64);
  main_->set_flash_text("Код запасного режима скопирован");
  settle();
  QQuickItem* text = item("toast_text");
  EXPECT_EQ(pill->width(), text->implicitWidth() + 36);
  // Centred over the page area and not over the window: the area runs from 240 to 1200, so its
  // middle is 720, which is the window's middle of 600 plus half the navigation width. A pill 300
  // wide would start at 450 + 120 = 570. The tolerance covers fractional text widths.
  EXPECT_NEAR(pill->x(), (1200 - pill->width()) / 2 + 120, 0.01);
  // With no accepted buttons the pill lets clicks through to the page beneath it.
  EXPECT_FALSE(pill->acceptedMouseButtons());
}

TEST_F(ShellTest, DialogsFocusTheirFirstField) {
  show_content();
  // Puts text into the field before the dialog opens, as an earlier use would leave it. Without
  // this, the check for an empty field would pass even if opening cleared nothing.
  main_->new_contact_dialog()->set_add_contact_field1_text("482 913 053");
  main_->open_add_contact_dialog("", "");
  settle();
  EXPECT_EQ(main_->new_contact_dialog()->add_contact_field1_text(), "") << "a new contact starts empty";
  QQuickItem* field = child(item("new_contact_dialog_part"), "input");
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_EQ(field->property("selectedText").toString(), "");
  // Closed before the contact card opens, so that the two dialogs do not compete for the focus
  // that is checked next.
  main_->set_add_contact_dialog_open(false);

  main_->open_contact_card({{"name", "Анна Смирнова"}});
  settle();
  field = child(item("edit_contact_dialog_part"), "input");
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_EQ(field->property("selectedText").toString(), "Анна Смирнова") << "typing replaces the name";

  std::vector<QString> removed;
  // The check inside the handler runs while the signal is being emitted, so it sees whether the
  // dialog was already closed at that moment. Checking after remove_contact() returns could not
  // tell the order.
  QObject::connect(main_->edit_contact_dialog(), &EditContactDialogFacade::remove_contact, [&](const QString& key) {
    removed.push_back(key);
    EXPECT_FALSE(main_->edit_contact_dialog_open()) << "the dialog closes first";
  });
  main_->remove_contact("k1");
  EXPECT_EQ(removed, std::vector<QString>{"k1"});
}

TEST_F(ShellTest, PresenceChoiceAndFallbackToggle) {
  show_content();
  SettingsPageFacade& settings = *main_->settings();
  std::vector<PresenceVisibility> seen;
  // Stores the value read back from the facade while the signal runs. The three choices all
  // differ, so a signal sent before the value was stored would put the previous choice in the list
  // and shift the sequence.
  QObject::connect(&settings, &SettingsPageFacade::presence_visibility_changed,
                   [&] { seen.push_back(settings.presence_visibility()); });
  settings.choose_presence_contacts();
  settings.choose_presence_nobody();
  settings.choose_presence_everyone();
  EXPECT_EQ(seen, (std::vector<PresenceVisibility>{PresenceVisibility::Contacts, PresenceVisibility::Nobody,
                                                   PresenceVisibility::Everyone}))
      << "the choice is stored before it is reported";

  EXPECT_EQ(main_->fallback_code_toggle_label(), "Показать код");
  main_->toggle_fallback_code();
  EXPECT_TRUE(main_->fallback_code_visible());
  EXPECT_EQ(main_->fallback_code_toggle_label(), "Скрыть код");

  // The connect field's text is checked as it changes.
  main_->set_connect_text("как дела");
  // Plain words are neither an ID nor an address, so the check calls them unrecognised. No
  // settle() is needed: the result is there as soon as the setter returns.
  EXPECT_EQ(main_->connect_target_check().value("kind").toInt(), int(TargetKind::Unrecognised));
  main_->set_connect_text("10.0.0.5");
  EXPECT_EQ(main_->connect_target_check().value("status").toInt(), int(TargetStatus::Usable));
  EXPECT_EQ(main_->connect_target_check().value("hint").toString(), "Подключимся напрямую по адресу 10.0.0.5.");
  main_->set_purpose_watch(true);
  main_->set_purpose_files(true);
  // Watching was switched on first and files second, and the result is the single purpose Files:
  // the two do not combine.
  EXPECT_EQ(main_->connect_purpose(), ConnectPurpose::Files);
}

// ---- Navigation entry ----

TEST_F(UiTest, NavigationEntryPartsFollowItsState) {
  host(R"(MainSidebarItem { objectName: "e"; x: 20; y: 20; width: 200; label: "Подключение"; call_status: "00:07" })",
       300, 100);
  QQuickItem* e = item("e");
  // The first three fields are the input: collapsed or not, the call state and the badge text. The
  // flags say which Loaders must hold a part, and the last field is the expected accessible name.
  struct Case {
    bool collapsed;
    int call;
    const char* badge;
    bool expanded, call_part, badge_part, icon, mark, small_badge;
    const char* label;
  };
  // State 3 has a call part but keeps the plain name, so the part appears for states above 0 while
  // only 1 and 2 have wording of their own. When collapsed, the small badge needs state 0 exactly:
  // 1 and 2 replace it with the call mark, and -1 shows neither.
  const Case cases[] = {
      {false, 0, "", true, false, false, false, false, false, "Подключение"},
      {false, 1, "5", true, true, true, false, false, false, "Подключение, идёт вызов"},
      {false, 2, "5", true, true, true, false, false, false, "Подключение, звонок идёт"},
      {false, 3, "", true, true, false, false, false, false, "Подключение"},
      {false, -1, "5", true, false, true, false, false, false, "Подключение"},
      {true, 0, "5", false, false, false, true, false, true, "Подключение"},
      {true, 2, "5", false, false, false, true, true, false, "Подключение, звонок идёт"},
      {true, -1, "5", false, false, false, true, false, false, "Подключение"},
      {true, 1, "", false, false, false, true, true, false, "Подключение, идёт вызов"},
  };
  for (const Case& c : cases) {
    e->setProperty("collapsed", c.collapsed);
    // The entry is resized together with its mode, as its column would do. The value 44 is also
    // what the badge checks after the loop measure against.
    e->setProperty("width", c.collapsed ? 44 : 200);
    e->setProperty("call_state", c.call);
    e->setProperty("badge", QString::fromUtf8(c.badge));
    settle();
    const std::string at = std::to_string(c.collapsed) + "/" + std::to_string(c.call) + "/" + c.badge;
    QObject* expanded = child(e, "expanded_part");
    EXPECT_EQ(part_loaded(expanded), c.expanded) << at;
    // The call part, the badge part and the label live inside the expanded part, so they can only
    // be looked up while that is loaded.
    if (c.expanded) {
      EXPECT_EQ(part_loaded(child(expanded, "call_part")), c.call_part) << at;
      EXPECT_EQ(part_loaded(child(expanded, "badge_part")), c.badge_part) << at;
      // The label shrinks by one pixel when a call part stands beside it. State -1 is not above 0
      // and keeps the full 15.
      EXPECT_EQ(child(expanded, "label")->property("font").value<QFont>().pixelSize(), c.call > 0 ? 14 : 15) << at;
    }
    EXPECT_EQ(part_loaded(child(e, "collapsed_icon_part")), c.icon) << at;
    EXPECT_EQ(part_loaded(child(e, "call_mark_part")), c.mark) << at;
    EXPECT_EQ(part_loaded(child(e, "collapsed_badge_part")), c.small_badge) << at;
    EXPECT_EQ(e->property("accessible_label").toString(), QString::fromUtf8(c.label)) << at;
    EXPECT_EQ(child(e, "frame")->property("radius").toReal(), c.collapsed ? 12 : 10) << at;
  }
  // A one-character collapsed badge is 16 wide and overhangs the right edge by 2.
  e->setProperty("call_state", 0);
  // The loop's last row left the entry collapsed, 44 wide and without a badge. With the call state
  // back at 0 and one character set, the small badge appears.
  e->setProperty("badge", "7");
  settle();
  QQuickItem* part = child(e, "collapsed_badge_part");
  QQuickItem* badge = child(e, "collapsed_badge");
  EXPECT_EQ(badge->width(), 16);
  EXPECT_EQ(part->x() + badge->width(), 44 + 2);
  e->setProperty("badge", "99+");
  settle();
  EXPECT_GT(badge->width(), 16);
  // The right edge stays at 46 for the longer text as well, so the badge grows to the left: its x
  // is 30 at a width of 16 and smaller for anything wider.
  EXPECT_EQ(part->x() + badge->width(), 44 + 2);

  // A selected entry keeps its look under the pointer; clicks never select.
  QSignalSpy clicked(e, SIGNAL(clicked()));
  e->setProperty("selected", true);
  mouse_move(e);
  // The colour is read with the pointer already over the entry, so a hover colour that overrode
  // the selected one would show up here.
  EXPECT_EQ(child(e, "frame")->property("color").value<QColor>(), QColor("#1E2126"));
  EXPECT_EQ(child(e, "frame")->property("border").value<QObject*>()->property("width").toInt(), 1);
  click(e);
  EXPECT_EQ(clicked.count(), 1);
}

// ---- Shared widgets ----

TEST_F(UiTest, SettingsSwitchRowFlipsOnlyFromItsSwitch) {
  // The handler adds the row's own "checked" property to the list, not the value passed with the
  // signal. The list therefore shows what the state was when the signal arrived, and so whether it
  // was written first.
  host(R"(SettingsSwitchRow { objectName: "row"; width: 500; title: "Видно в локальной сети";
            hint: "Компьютеры в вашей сети найдут этот по ID — без сервера и интернета."
            property string reported: ""
            onToggled: value => reported += (reported === "" ? "" : ",") + checked })",
       520, 120);
  QQuickItem* row = item("row");
  // The signal is declared in QML and has no C++ member to point to, so the spy finds it by its
  // signature text. The parameter type has to match the declared one.
  QSignalSpy toggled(row, SIGNAL(toggled(bool)));
  // Set from code: the knob moves, nobody is told.
  row->setProperty("checked", true);
  settle();
  EXPECT_EQ(toggled.count(), 0);
  EXPECT_EQ(row->property("knob_x").toReal(), 23);
  // The texts do nothing; the switch flips, writes first, then reports.
  click(item("title"));
  click(item("hint"));
  EXPECT_EQ(toggled.count(), 0);
  click(item("track"));
  click(item("track"));
  // The row was set to true from code, so the two clicks give false and then true. The count is
  // asserted because the lines below index into the recorded signals.
  ASSERT_EQ(toggled.count(), 2);
  EXPECT_FALSE(toggled[0][0].toBool());
  EXPECT_TRUE(toggled[1][0].toBool()) << "the second flip reports the value before the first";
  EXPECT_TRUE(row->property("checked").toBool());
  // When the row reports, its state already holds the new value.
  EXPECT_EQ(row->property("reported").toString(), "false,true");

  // The assistive default action does what a click does.
  QAccessible::setActive(true);
  // Qt owns the returned interface, so it is not deleted here. The switch takes its accessible
  // name from the row's title, which lets a screen reader tell one switch from another.
  QAccessibleInterface* track = QAccessible::queryAccessibleInterface(item("track"));
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->text(QAccessible::Name), "Видно в локальной сети");
  EXPECT_TRUE(track->state().checked);
  ASSERT_NE(track->actionInterface(), nullptr);
  // A press through the accessibility interface counts as the third flip: the state goes from true
  // to false and the signal is sent as it is for a click.
  track->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle();
  EXPECT_EQ(toggled.count(), 3);
  EXPECT_FALSE(row->property("checked").toBool());

  row->setProperty("divider_above", true);
  settle();
  EXPECT_TRUE(part_loaded(find("divider_part")));
  // The texts are centred between paddings of 18 above and below. With a row of 80 and texts 40
  // high this gives 18 + (80 - 36 - 40) / 2 = 20, the same as plain centring, so the divider does
  // not push the texts down.
  EXPECT_EQ(item("title")->parentItem()->y(), 18 + (row->height() - 36 - item("title")->parentItem()->height()) / 2);
}

TEST_F(UiTest, PixelStepperStepsAndPassesTypedText) {
  host(R"(PixelStepper { objectName: "s"; x: 10; y: 10; label: "Отступ справа" })", 200, 60);
  QQuickItem* s = item("s");
  QSignalSpy edited(s, SIGNAL(edited(QString)));
  click(item("increase"));
  EXPECT_EQ(s->property("text").toString(), "1");
  // The first click returns from 1 to 0 and the second would go below zero, where the value stays
  // at 0. All three steps report, which gives "1", "0", "0".
  click(item("decrease"));
  click(item("decrease"));
  EXPECT_EQ(s->property("text").toString(), "0");
  ASSERT_EQ(edited.count(), 3) << "a step at the limit still reports";
  EXPECT_EQ(edited[2][0].toString(), "0");

  // Typed text reaches the owner unchanged; the next step limits it.
  click(item("input"));
  EXPECT_EQ(s->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#F2B53A"));
  // Selects the old "0", so the typed digits replace it instead of being added to it.
  QTest::keyClick(&qwindow(), Qt::Key_A, Qt::ControlModifier);
  type(qwindow(), "5000");
  settle();
  EXPECT_EQ(s->property("text").toString(), "5000");
  EXPECT_EQ(edited.last()[0].toString(), "5000");
  // One more than 5000 is above the upper limit, so the step lands on 4000. Until this step the
  // typed value stands as it is, and the owner has to be ready for values out of range.
  click(item("increase"));
  EXPECT_EQ(s->property("text").toString(), "4000");
  EXPECT_EQ(s->property("decrease_label").toString(), "Уменьшить: Отступ справа");
}

TEST_F(UiTest, SearchFieldReportsEditsNotParentChanges) {
  host(R"(SearchField { objectName: "f"; x: 10; y: 10; width: 300; placeholder: "Поиск по контактам" })", 340, 70);
  QQuickItem* f = item("f");
  QSignalSpy edited(f, SIGNAL(edited(QString)));
  QSignalSpy accepted(f, SIGNAL(accepted()));
  EXPECT_TRUE(part_loaded(find("placeholder_part")));
  EXPECT_FALSE(part_loaded(find("focus_ring_part")));
  click(item("input"));
  EXPECT_TRUE(part_loaded(find("focus_ring_part")));
  type(qwindow(), "ан");
  settle();
  EXPECT_FALSE(part_loaded(find("placeholder_part")));
  // One report per typed letter, not one for the finished word.
  EXPECT_EQ(edited.count(), 2);
  EXPECT_EQ(edited.last()[0].toString(), "ан");
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  EXPECT_EQ(accepted.count(), 1);
  // Return reports that the text was accepted and leaves it in place; clearing it is up to the
  // parent, as the next line does.
  EXPECT_EQ(f->property("text").toString(), "ан");
  f->setProperty("text", "");
  settle();
  EXPECT_TRUE(part_loaded(find("placeholder_part")));
  EXPECT_EQ(edited.count(), 2) << "a text set by the parent is not reported";
  // An assistive set-value acts as an edit, also with the same text.
  QMetaObject::invokeMethod(f, "set_value", Q_ARG(QVariant, QStringLiteral("анна")));
  // The same text a second time still has to report, which brings the count from 2 to 4. The
  // arguments are wrapped as QVariant because untyped parameters of a QML function have that type.
  QMetaObject::invokeMethod(f, "set_value", Q_ARG(QVariant, QStringLiteral("анна")));
  ASSERT_EQ(edited.count(), 4);
  EXPECT_EQ(edited[2][0].toString(), "анна");
  EXPECT_EQ(f->property("text").toString(), "анна");
  // Selection by UTF-8 offsets: "ан" is two letters of two bytes each.
  f->setProperty("text", "ан");
  settle();
  QMetaObject::invokeMethod(f, "select_utf8", Q_ARG(QVariant, 0), Q_ARG(QVariant, 4));
  EXPECT_EQ(item("input")->property("selectedText").toString(), "ан");
  // Bytes 0 and 1 are the first letter, 2 and 3 the second. Offset 1 lies inside the first letter
  // and moves to its end, offset 3 lies inside the second and moves to the end of the text, so
  // only the second letter is selected.
  QMetaObject::invokeMethod(f, "select_utf8", Q_ARG(QVariant, 1), Q_ARG(QVariant, 3));
  EXPECT_EQ(item("input")->property("selectedText").toString(), "н") << "an offset inside a letter moves forward";
}

TEST_F(UiTest, ScrollPageBarPagesAndDrags) {
  host(R"(ScrollPage { objectName: "page"; anchors.fill: parent; side_padding: 32
            Item { objectName: "block"; width: 10; height: 100 } })",
       400, 300);
  QQuickItem* page = item("page");
  QQuickItem* block = item("block");
  auto* area = qobject_cast<QQuickItem*>(child(page, "scroll_area"));
  // Content = block + 88. Exactly one pixel more than the page: no bar; 1.5: a bar.
  block->setHeight(300 + 1 - 88);
  // The grab lays the page out, so the content height is up to date before the bar is checked.
  // Here the content is 213 + 88 = 301 in a page of 300, just within the tolerance.
  grab();
  EXPECT_FALSE(part_loaded(find("scroll_bar_part")));
  block->setHeight(300 + 1.5 - 88);
  grab();
  EXPECT_TRUE(part_loaded(find("scroll_bar_part")))
      << area->property("contentHeight").toReal() << " " << area->height();

  block->setHeight(3000 - 88);
  grab();
  QQuickItem* thumb = item("thumb");
  QQuickItem* track = item("track");
  EXPECT_EQ(track->width(), 8);
  // The track is 8 wide and starts at 389, so it ends at 397 and leaves 3 pixels to the right edge
  // of the page.
  EXPECT_EQ(track->x(), 400 - 11);
  EXPECT_EQ(track->height(), 300 - 8);
  // In proportion the thumb would be 292 * 300 / 3000 = 29.2 high, so the lower limit of 36
  // applies. That leaves 292 - 36 = 256 pixels for it to move in.
  EXPECT_EQ(thumb->height(), 36) << "never shorter than 36";
  // A click below the thumb pages down by 90 % of the page.
  QTest::mouseClick(&qwindow(), Qt::LeftButton, Qt::NoModifier, track->mapToScene(QPointF(4, 200)).toPoint());
  settle();
  // 90 % of 300 is 270. The thumb filled the first 36 pixels of the track, so the click at 200 was
  // well below it.
  EXPECT_NEAR(area->property("contentY").toReal(), 270, 0.01);
  // After the first click the thumb starts at 270 / 2700 * 256 = 25.6, so a click at 1 is above it
  // and pages back by the same 270.
  QTest::mouseClick(&qwindow(), Qt::LeftButton, Qt::NoModifier, track->mapToScene(QPointF(4, 1)).toPoint());
  settle();
  EXPECT_NEAR(area->property("contentY").toReal(), 0, 0.01);
  // Dragging the thumb past the bottom shows the end exactly; past the top, the start.
  const QPoint grip = thumb->mapToScene(QPointF(3, 10)).toPoint();
  QTest::mousePress(&qwindow(), Qt::LeftButton, Qt::NoModifier, grip);
  // The content can move 3000 - 300 = 2700 and the thumb 256, so 100 pixels of dragging should
  // scroll to 2700 * 100 / 256, about 1054.69.
  QTest::mouseMove(&qwindow(), grip + QPoint(0, 100));
  settle();
  // The pressed point stays under the pointer: 100 of the 256 free pixels.
  EXPECT_NEAR(area->property("contentY").toReal(), 2700.0 * 100 / (292 - 36), 0.01);
  // Moves the pointer by more than the 256 pixels the thumb has, so the position must stop at 2700
  // and not run past the end. The button is still held, and the move to the top continues the same
  // drag.
  QTest::mouseMove(&qwindow(), QPoint(grip.x(), 299));
  settle();
  EXPECT_NEAR(area->property("contentY").toReal(), 3000 - 300, 0.01);
  QTest::mouseMove(&qwindow(), QPoint(grip.x(), 0));
  QTest::mouseRelease(&qwindow(), Qt::LeftButton, Qt::NoModifier, QPoint(grip.x(), 0));
  settle();
  EXPECT_NEAR(area->property("contentY").toReal(), 0, 0.01);
}

TEST_F(UiTest, SharedWidgetsScreenshot) {
  // Shared widgets in several of their states, laid out in one column from x 16 to 576 in a window
  // 600 wide. Only the entries with an object name are examined afterwards; the others are there
  // for the saved picture.
  host(R"(Column { x: 16; y: 16; spacing: 14; width: 560
      Row { spacing: 12
        MainSidebarItem { objectName: "in_call"; width: 208; label: "Подключение"; icon: "M5 4h14a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M8 20h8 M12 16v4"; selected: true; call_state: 2; call_status: "02:05" }
        MainSidebarItem { objectName: "unread"; width: 208; label: "Сообщения"; icon: "M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.6A8 8 0 1 1 21 12z"; badge: "99+"; badge_accent: true }
        MainSidebarItem { objectName: "narrow"; width: 44; collapsed: true; label: "Контакты"; icon: "M21 12a9 9 0 1 1-18 0a9 9 0 1 1 18 0"; badge: "7" }
        MainSidebarItem { width: 44; collapsed: true; selected: true; label: "Подключение"; icon: "M21 12a9 9 0 1 1-18 0a9 9 0 1 1 18 0"; call_state: 1 }
      }
      Rectangle { width: 560; height: 160; color: "#16181C"; radius: 16; border.color: "#22262C"
        Column { width: parent.width
          SettingsSwitchRow { width: parent.width; title: "Видно в локальной сети"; hint: "Компьютеры в вашей сети найдут этот по ID — без сервера и интернета."; checked: true }
          SettingsSwitchRow { width: parent.width; title: "Принимать подключения по IP"; hint: "Порт 7844, UDP и TCP."; divider_above: true }
        }
      }
      Row { spacing: 16
        PixelStepper { label: "Отступ"; text: "24" }
        PixelStepper { label: "Отступ"; text: "4000" }
        SearchField { width: 240; placeholder: "Поиск по контактам" }
      }
      Row { spacing: 16
        SectionLabel { text: "ЭТОТ КОМПЬЮТЕР" }
        BodyLabel { text: "Вся история" }
        TextLink { label: "без интернета"; separator: true }
        TextLink { label: "в сети"; highlight: true }
        StaffBadge { }
        Divider { width: 60; height: 1; y: 10 }
      }
      Row { spacing: 12
        ConnectMethodMenuItem { width: 270; title: "Авто — самый быстрый путь"; subtitle: "Сначала ищет в вашей сети, затем через сервер."; selected: true }
        ConnectMethodMenuItem { width: 270; title: "По IP — адрес и порт"; subtitle: "Белый адрес, проброшенный порт или VPN." }
      }
      Row { spacing: 12
        PanelMenuOption { width: 170; label: "Высокое"; detail: "до 60 кадров"; selected: true }
        PanelMenuOption { width: 170; label: "Экономное" }
        SessionMenuOption { width: 200; label: "<b>Монитор 2</b>"; detail: "1920 × 1080"; selected: true }
      }
      Row { spacing: 12
        StatTile { width: 130; caption: "Задержка, мс"; value: "18" }
        StatTile { width: 130; caption: "Экран"; value: "" }
        Column { spacing: 6; width: 260
          RecentComputerPresenceLine { width: 260; status_text: "в сети"; online: true; peer_id: "482 913 053" }
          RecentComputerPresenceLine { width: 260; status_text: "был(а) вчера" }
          RecentComputerDetailLine { width: 260; peer_id: "482 913 053"; detail_text: "вчера, 14:05" }
          WrappedText { width: 260; max_width: 200; text: "Короткое пояснение, которое переносится по словам." }
        }
      }
      Item { width: 300; height: 80
        Rectangle { x: 4; y: 4; width: 280; height: 64; radius: 12; color: "#0F1113"; border.color: "#F2B53A"
          ConnectFieldFocusRing { field_width: 280 }
          ConnectFieldPlaceholder { }
        }
      }
    })",
       600, 840);
  const QImage shot = grab();
  save_shot("main_window_widgets", shot);

  // The sidebar entries as their states draw them: the selected one filled
  // with its call in green, the accented badge in amber, the narrow one's
  // plain badge in grey.
  EXPECT_EQ(shot.size(), QSize(600, 840));
  const QRect in_call = rect_in(shot, item("in_call"));
  const QRect unread = rect_in(shot, item("unread"));
  // The strip is 4 by 16 pixels, so a count of 64 means each of its pixels has the fill colour. It
  // starts 3 in from the left and 14 down, clear of the border and the rounded corner.
  EXPECT_EQ(count_colour(shot, QRect(in_call.left() + 3, in_call.top() + 14, 4, 16), QColor("#1E2126"), 2), 64);
  // The same strip on an entry that is not selected shows the dark background, so the entry draws
  // no fill of its own.
  EXPECT_EQ(count_colour(shot, QRect(unread.left() + 3, unread.top() + 14, 4, 16), QColor("#0D0E10"), 2), 64);
  EXPECT_GT(count_colour(shot, in_call, QColor("#5EE08F"), 24), 0);
  EXPECT_GT(count_colour(shot, unread, QColor("#F2B53A"), 3), 30);
  const QRect narrow = rect_in(shot, item("narrow"));
  // The collapsed badge reaches beyond the entry's right edge, so the searched area is extended by
  // 4 pixels upwards and to the right. The next line searches the same area for amber, which is
  // kept for accented badges.
  EXPECT_GT(count_colour(shot, narrow.adjusted(0, -4, 4, 0), QColor("#33353B"), 3), 30);
  EXPECT_EQ(count_colour(shot, narrow.adjusted(0, -4, 4, 0), QColor("#F2B53A"), 3), 0);
}

TEST_F(UiTest, RecentComputerLinesShowTheirParts) {
  host(R"(Column { width: 300
            RecentComputerPresenceLine { objectName: "presence"; width: 300 }
            RecentComputerDetailLine { objectName: "detail"; width: 300 } })",
       320, 80);
  QQuickItem* presence = item("presence");
  QQuickItem* detail = item("detail");
  struct Case {
    const char* id;
    bool online;
    bool id_parts;
    const char* status_colour;
    const char* detail_text;
  };
  // The second case changes the ID and the online state on the same two lines, so it also shows
  // that their parts appear after creation. The status colour follows the online state, while the
  // remaining differences come from the ID.
  for (const Case& c :
       {Case{"", true, false, "#6FDDAA", "вчера"}, Case{"482 913 053", false, true, "#A0A6AE", " · вчера"}}) {
    presence->setProperty("peer_id", QString::fromUtf8(c.id));
    presence->setProperty("status_text", "в сети");
    presence->setProperty("online", c.online);
    detail->setProperty("peer_id", QString::fromUtf8(c.id));
    detail->setProperty("detail_text", "вчера");
    settle();
    EXPECT_EQ(part_loaded(child(presence, "separator_part")), c.id_parts) << c.id;
    EXPECT_EQ(part_loaded(child(presence, "id_part")), c.id_parts) << c.id;
    // The filler is visible only when there is no ID; the separator and the ID take its place
    // otherwise.
    EXPECT_EQ(child(presence, "filler")->isVisible(), !c.id_parts) << c.id;
    EXPECT_EQ(child(presence, "status_text")->property("color").value<QColor>(), QColor(c.status_colour)) << c.id;
    EXPECT_EQ(part_loaded(child(detail, "id_part")), c.id_parts) << c.id;
    // With an ID in front of it the detail text brings its own separating dot; alone it stands
    // without one.
    EXPECT_EQ(child(detail, "detail_text")->property("text").toString(), QString::fromUtf8(c.detail_text)) << c.id;
  }
}

TEST_F(UiTest, TextPartsOfTheConnectScreen) {
  host(R"(Column { width: 500
            WrappedText { objectName: "full"; width: 500; text: "Пояснение" }
            WrappedText { objectName: "capped"; width: 500; max_width: 300; text: "Пояснение" }
            TextLink { objectName: "link"; label: "без интернета" }
            StaffBadge { objectName: "staff"; height: 40 } })",
       520, 200);
  EXPECT_EQ(child(item("full"), "text")->width(), 500);
  // The outer item stays 500 wide in both cases, and only the text inside it is limited to 300.
  EXPECT_EQ(child(item("capped"), "text")->width(), 300);
  QQuickItem* link = item("link");
  EXPECT_EQ(link->property("text").toString(), "без интернета");
  link->setProperty("separator", true);
  link->setProperty("label", "");
  // The separator is added after the label, so with an empty label only the space and the dot
  // remain.
  EXPECT_EQ(link->property("text").toString(), " ·");
  EXPECT_EQ(link->property("color").value<QColor>(), QColor("#7C838C"));
  link->setProperty("highlight", true);
  // The separator is still on at this point, so the highlight colour wins over the plain one
  // whether or not the link has a separator.
  EXPECT_EQ(link->property("color").value<QColor>(), QColor("#9FD8B3"));
  EXPECT_EQ(child(item("staff"), "staff_chip")->y(), 9) << "centred in a 40-high cell";
  item("staff")->setHeight(10);
  // The 9 above and below in a cell of 40 make the chip 22 high. In a cell of 10, centring would
  // give (10 - 22) / 2 = -6, which is raised to 0, so the chip overflows at the bottom only.
  EXPECT_EQ(child(item("staff"), "staff_chip")->y(), 0) << "never above the cell's top";
}
