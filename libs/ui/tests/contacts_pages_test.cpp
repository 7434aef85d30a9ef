// The contacts and session-history pages and the two contact dialogs,
// hosted in the main window's content with a facade and no controller.
#include <QColor>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <tuple>
#include <vector>

#include "zavc/ui/contacts_page.hpp"
#include "zavc/ui/edit_contact_dialog.hpp"
#include "zavc/ui/history_page.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/profile_page.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

// Runs the contacts, history and profile pages and both contact dialogs inside MainWindowContent,
// on sample rows made here. A test opens a page or dialog through main_, fills its facade, calls
// settle() and reads QML items by object name; clicks and keys come back as signals of a facade or
// of MainWindow, which QSignalSpy records. No controller answers those signals, so a rename, a
// save or a removal changes nothing unless the test sets the result itself. The two plain TEST
// cases check the page rules without a window.
void type_text(QWindow& window, const QString& text) {
  // Each character travels as text with an unknown key, so Cyrillic needs no key code. It lands in
  // whatever item has the focus. The loop walks UTF-16 units, so a character that needs two of
  // them would arrive as two events.
  for (const QChar ch : text) QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// A picture a person might have: a soft diagonal blend.
QImage sample_photo() {
  QImage image(64, 64, QImage::Format_RGBA8888);
  // The sums stay within 0 to 255 for each pixel, as QColor requires: the last one, x = y = 63, is
  // (216, 183, 106).
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) image.setPixelColor(x, y, QColor(90 + x * 2, 120 + y, 200 - x - y / 2));
  return image;
}

// is_id decides more than the target's kind: an ID contact also gets a presence text, the online
// mark and the nick "@anna", while an address gets none of them. A test that needs a person
// without a nick has to clear it afterwards.
ContactEntry contact(const QString& name, const QString& target, bool is_id, bool trusted = false) {
  ContactEntry e;
  e.name = name;
  e.avatar_letter = name.left(1).toUpper();
  e.target = target;
  e.target_display = target;
  e.target_is_id = is_id;
  e.presence = is_id ? QStringLiteral("в сети") : QString();
  e.online = is_id;
  e.trusted = trusted;
  // The key is what the edit dialog sends back with the rights, so the expected signals there
  // begin with "ab12".
  e.trusted_key = trusted ? QStringLiteral("ab12") : QString();
  e.nick = is_id ? QStringLiteral("@anna") : QString();
  e.avatar_hue = 7;
  return e;
}

// All sample sessions share one peer, so a test may click the first matching button without caring
// whose row it is on. Screen and control are on by default, and a row for another kind of session
// must switch them off; files, clipboard and call keep the row type's own defaults.
HistoryRowData session(const QString& name, bool incoming, bool can_act, bool in_contacts = false) {
  HistoryRowData r;
  r.peer_name = name;
  r.peer_id = QStringLiteral("482-913-053");
  // The bare digits differ from the hyphenated peer_id on purpose of the checks: a signal carrying
  // "482913053" shows that the row passed its target and not the ID it displays.
  r.target = QStringLiteral("482913053");
  r.duration = QStringLiteral("1 ч 05 мин");
  r.route = QStringLiteral("Через сервер");
  r.when = QStringLiteral("5 мин назад");
  r.incoming = incoming;
  r.can_act = can_act;
  r.in_contacts = in_contacts;
  r.had_screen = true;
  r.had_control = true;
  r.peer_trusted = incoming;
  return r;
}

class ContactsPagesTest : public UiTest {
 protected:
  // Has to run first in a test, as main_ is null until then. The content is hosted before
  // attach(), which needs the host's window and UI state; the main window reaches the QML as the
  // root property "main", passed as a plain QObject pointer.
  void show_content(int width = 1200, int height = 860) {
    main_ = MainWindow::create_detached();
    host(QStringLiteral("property MainWindowFacade main\n"
                        "MainWindowContent { objectName: \"content\"; anchors.fill: parent; main: window_root.main }"),
         width, height, {{QStringLiteral("main"), QVariant::fromValue(static_cast<QObject*>(main_.get()))}});
    main_->attach(&qwindow(), &window().ui_state());
    settle();
  }
  // Looks a name up inside one named part. Names repeat between parts, "name_field" for one being
  // in the new-contact dialog and on the profile page, so a search of the whole window could find
  // the wrong one.
  QQuickItem* in_part(const char* part, const char* name) { return child(item(part), name); }

  std::shared_ptr<MainWindow> main_;
};

}  // namespace

TEST_F(ContactsPagesTest, NewContactDialogClassifiesAndAddsOnEnter) {
  show_content();
  main_->open_new_contact_dialog();
  settle();
  NewContactDialogFacade& dialog = *main_->new_contact_dialog();
  QSignalSpy added(&dialog, &NewContactDialogFacade::add_contact);
  // These items are looked up once and used through all the cases, so the dialog has to keep them
  // while its text changes.
  QQuickItem* badge_text = in_part("new_contact_dialog_part", "lookup_text");
  QQuickItem* hint = in_part("new_contact_dialog_part", "id_hint");
  QQuickItem* add = in_part("new_contact_dialog_part", "add_button");
  QQuickItem* id_field = in_part("new_contact_dialog_part", "id_field");

  struct Case {
    const char* typed;
    const char* badge;
    const char* hint_colour;
    bool can_add, invalid;
  };
  // The hint is grey unless the line is no target at all; the badge green
  // for what can be added.
  for (const Case& c :
       {Case{"", "", "#7C838C", false, false}, Case{"48291", "ID…", "#7C838C", false, false},
        Case{"482 913 053", "Это ID", "#7C838C", true, false}, Case{"@Anna_B", "Это ник", "#7C838C", true, false},
        Case{"что?", "Не распознано", "#FF8A7A", false, true}}) {
    SCOPED_TRACE(c.typed);
    // Set from the facade's side, with no key pressed; the way back, from typing to the facade, is
    // checked further down.
    dialog.set_add_contact_field1_text(c.typed);
    settle();
    EXPECT_EQ(badge_text->property("text").toString(), QString::fromUtf8(c.badge));
    EXPECT_EQ(hint->property("color").value<QColor>(), QColor(c.hint_colour));
    EXPECT_EQ(add->property("active").toBool(), c.can_add);
    EXPECT_EQ(add->opacity(), c.can_add ? 1.0 : 0.45);
    // An unfinished ID such as "48291" cannot be added yet but is not marked invalid either; only
    // a line that can be no target is.
    EXPECT_EQ(id_field->property("invalid").toBool(), c.invalid);
  }
  EXPECT_EQ(in_part("new_contact_dialog_part", "lookup_dot")->property("active").toBool(), true);

  // Enter with an unrecognised line does nothing; with an ID in the name
  // field it adds the texts as typed.
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  EXPECT_EQ(added.count(), 0);
  dialog.set_add_contact_field1_text("");
  settle();
  // No click comes before this, so the ID field must still have the focus it got when the dialog
  // opened.
  type_text(qwindow(), "482 913 053");
  click(child(in_part("new_contact_dialog_part", "name_field"), "input"));
  type_text(qwindow(), "Офис");
  // The focus is in the name field here, so Enter submits from either field.
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  ASSERT_EQ(added.count(), 1);
  EXPECT_EQ(added.at(0).at(0).toString(), "482 913 053");
  EXPECT_EQ(added.at(0).at(1).toString(), "Офис");
  EXPECT_EQ(dialog.add_contact_field1_text(), "482 913 053") << "typing writes the facade";

  // Busy: "Ищу…", fields off, Enter and the scrim inert; the close button closes.
  dialog.set_add_contact_busy(true);
  settle();
  EXPECT_EQ(add->property("label").toString(), "Ищу…");
  EXPECT_FALSE(id_field->property("enabled").toBool());
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  click(add);
  EXPECT_EQ(added.count(), 1);
  // A point in the window's corner, outside the dialog, so the click meets the scrim.
  QTest::mouseClick(&qwindow(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  settle();
  EXPECT_TRUE(main_->add_contact_dialog_open()) << "the scrim does not close a busy dialog";
  dialog.set_add_contact_error_text("Поиск не удался: сервер не ответил");
  settle();
  save_shot("contacts_new_contact_dialog", grab());
  click(in_part("new_contact_dialog_part", "close_button"));
  EXPECT_FALSE(main_->add_contact_dialog_open());
}

TEST_F(ContactsPagesTest, EditContactDialogSavesChangesDeletesTwiceAndFlipsRights) {
  show_content();
  EditContactDialogFacade& dialog = *main_->edit_contact_dialog();
  QSignalSpy renamed(&dialog, &EditContactDialogFacade::edit_contact);
  QSignalSpy removed(&dialog, &EditContactDialogFacade::remove_contact);
  QSignalSpy rights(&dialog, &EditContactDialogFacade::trusted_rights_changed);
  QSignalSpy untrusted(&dialog, &EditContactDialogFacade::remove_contact_trust);
  ContactEntry trusted = contact("Офис", "482-913-053", true, true);
  // The starting point for the flips below: control is on, the other two rights are off.
  trusted.rights_control = true;

  // An unchanged name closes without a word.
  main_->open_contact_card(contact_record(trusted));
  settle();
  click(in_part("edit_contact_dialog_part", "save_button"));
  EXPECT_FALSE(main_->edit_contact_dialog_open());
  EXPECT_EQ(renamed.count(), 0);

  // A changed one, saved by Enter, goes out as typed.
  main_->open_contact_card(contact_record(trusted));
  settle();
  // The name is typed without a click or any clearing, yet "Дача" alone is expected below, so
  // opening the card must leave the old name focused and selected for replacement.
  type_text(qwindow(), "Дача");
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  ASSERT_EQ(renamed.count(), 1);
  EXPECT_EQ(renamed.at(0).at(0).toString(), "482-913-053");
  EXPECT_EQ(renamed.at(0).at(1).toString(), "Дача");

  // Each flip sends all three rights.
  main_->open_contact_card(contact_record(trusted));
  settle();
  click(child(in_part("edit_contact_dialog_part", "right_clipboard"), "area"));
  click(child(in_part("edit_contact_dialog_part", "right_control"), "area"));
  ASSERT_EQ(rights.count(), 2);
  // After the key the order is control, clipboard and the third right. Turning the clipboard on
  // gives true, true, false; turning control off then gives false, true, false. The second signal
  // still carries the first flip, so the dialog keeps its own state between clicks.
  EXPECT_EQ(rights.at(0), (QList<QVariant>{"ab12", true, true, false}));
  EXPECT_EQ(rights.at(1), (QList<QVariant>{"ab12", false, true, false}));
  save_shot("contacts_edit_contact_dialog", grab());

  // Delete asks first; "Нет" goes back; "Удалить" closes, then removes.
  click(in_part("edit_contact_dialog_part", "delete_button"));
  EXPECT_EQ(removed.count(), 0);
  QQuickItem* question = in_part("edit_contact_dialog_part", "delete_question");
  // Stops the test here if the question is missing, since the next line reads its text.
  ASSERT_TRUE(question);
  EXPECT_EQ(question->property("text").toString(), "Удалить «Офис» из контактов?");
  click(in_part("edit_contact_dialog_part", "delete_no"));
  // "Нет" brings the first delete button back, so a later deletion has to ask again.
  EXPECT_TRUE(in_part("edit_contact_dialog_part", "delete_button")->property("active").toBool());
  click(in_part("edit_contact_dialog_part", "remove_trust_button"));
  EXPECT_EQ(untrusted.count(), 1);
  // Taking the trust away hides its block but leaves the dialog open, and the deletion below goes
  // on in the same dialog.
  EXPECT_FALSE(in_part("edit_contact_dialog_part", "trust_block")->property("active").toBool());
  click(in_part("edit_contact_dialog_part", "delete_button"));
  click(child(in_part("edit_contact_dialog_part", "delete_yes"), "area"));
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.at(0).at(0).toString(), "482-913-053");
  EXPECT_FALSE(main_->edit_contact_dialog_open());
}

TEST_F(ContactsPagesTest, ContactCardsActAndTheCopyMarkIsNotRestarted) {
  show_content();
  ContactsPageFacade& page = *main_->contacts();
  main_->select_page(Page::Contacts);
  settle();
  save_shot("contacts_page_empty", grab());
  EXPECT_TRUE(in_part("contacts_empty", "message")->property("text").toString().startsWith("Контактов пока нет"));

  ContactEntry anna_entry = contact("Анна", "482-913-053", true, true);
  anna_entry.photo = sample_photo();
  anna_entry.has_photo = true;
  page.contacts().set_rows({anna_entry, contact("Офис", "10.0.0.5:7844", false)});
  // The number of contacts is a value of its own on the facade and does not follow from set_rows,
  // so a test sets both.
  page.set_contacts_count(2);
  settle();
  EXPECT_TRUE(item("contact_cards")->property("active").toBool());
  EXPECT_FALSE(item("contacts_empty")->property("active").toBool());
  QSignalSpy chats(main_.get(), &MainWindow::open_chat_with);
  QSignalSpy copies(main_.get(), &MainWindow::copy_text);
  QSignalSpy connects(main_.get(), &MainWindow::connect_typed_id);
  QSignalSpy calls(main_.get(), &MainWindow::call_contact);
  QSignalSpy recents(main_.get(), &MainWindow::connect_recent);

  // The cards are made by a Repeater. Its itemAt is called by name through the meta-object, so no
  // C++ type for it is needed; the index is the row's place in the model. If the call finds
  // nothing the pointer stays null, and the assertion below ends the test before it is used.
  QObject* repeater = find("contact_cards_repeater");
  QQuickItem* anna = nullptr;
  QQuickItem* office = nullptr;
  QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, anna), Q_ARG(int, 0));
  QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, office), Q_ARG(int, 1));
  ASSERT_TRUE(anna && office);
  EXPECT_TRUE(child(anna, "separator")->property("active").toBool());
  EXPECT_FALSE(child(office, "separator")->property("active").toBool()) << "the last card has none";
  EXPECT_TRUE(child(child(anna, "avatar"), "photo_part")->property("active").toBool());
  EXPECT_FALSE(child(child(office, "avatar"), "photo_part")->property("active").toBool());

  // An address cannot be written to; call and connect still work.
  QQuickItem* write = child(office, "write_button");
  EXPECT_FALSE(write->isEnabled());
  EXPECT_EQ(write->property("accessible_label").toString(), "Написать можно только по ID");
  // The button is disabled, so the click must raise nothing.
  click(write);
  EXPECT_EQ(chats.count(), 0);
  click(child(office, "call_button"));
  click(child(office, "connect_button"));
  ASSERT_EQ(calls.count(), 1);
  // The address goes out with its port, exactly as the row holds it.
  EXPECT_EQ(calls.at(0).at(0).toString(), "10.0.0.5:7844");
  EXPECT_EQ(connects.at(0).at(0).toString(), "10.0.0.5:7844");
  EXPECT_EQ(recents.count(), 0) << "a call is no connection with the home page's purpose";
  click(child(anna, "write_button"));
  EXPECT_EQ(chats.at(0).at(0).toString(), "482-913-053");

  // The copy mark hides the badge and lasts 1.6 s from the first click.
  QQuickItem* chip = child(anna, "chip");
  EXPECT_TRUE(child(anna, "trusted_badge")->property("active").toBool());
  click(chip);
  EXPECT_TRUE(child(anna, "copied_mark")->property("active").toBool());
  EXPECT_FALSE(child(anna, "trusted_badge")->property("active").toBool());
  save_shot("contacts_page_full", grab());
  // The test's clock stands at 1000 ms after the first click, so the mark is still up when the
  // second one comes.
  advance(1000);
  click(chip);
  // The second click copies again although the mark is already showing; only the mark's timer
  // ignores it.
  EXPECT_EQ(copies.count(), 2);
  // This makes 1700 ms since the first click, past the 1600 of the mark. Had the second click
  // restarted the timer, the mark would stay until 2600 and the next check would fail.
  advance(700);
  EXPECT_FALSE(child(anna, "copied_mark")->property("active").toBool()) << "the second click did not restart it";
  EXPECT_TRUE(child(anna, "trusted_badge")->property("active").toBool());

  // The edit button opens the dialog with the card's record.
  click(child(anna, "edit_button"));
  EXPECT_TRUE(main_->edit_contact_dialog_open());
  EXPECT_EQ(main_->edit_contact_dialog()->edit_contact_data()["target"].toString(), "482-913-053");
}

// A contact that nothing names has its address for a name (as the
// controller fills the row). An ID is that person's name until a profile
// names them, and the chip below then shows only its copy mark, so the ID is
// on the row once; another address says "Без имени" in the muted colour
// above its chip.
TEST_F(ContactsPagesTest, AContactNothingNamesShowsItsAddressOnce) {
  show_content();
  ContactsPageFacade& page = *main_->contacts();
  main_->select_page(Page::Contacts);
  const QString id = QStringLiteral("482 913 053");
  ContactEntry by_id = contact(id, id, true);
  by_id.avatar_letter = QStringLiteral("4");
  // contact() gives each ID the nick "@anna"; it is cleared because this row stands for a person
  // whom nothing names.
  by_id.nick.clear();
  struct Case {
    ContactEntry entry;
    const char* name;
    bool muted;
    bool chip_text;
  };
  // The three ways a card can be named: by a real name with the address on the chip, by the ID
  // itself with the chip's label hidden, and by "Без имени" over the chip when the name is only an
  // address.
  const std::vector<Case> cases{
      {contact(QStringLiteral("Анна"), id, true), "Анна", false, true},
      {by_id, "482 913 053", false, false},
      {contact(QStringLiteral("10.0.0.5:7844"), QStringLiteral("10.0.0.5:7844"), false), "Без имени", true, true},
  };
  std::vector<ContactEntry> rows;
  // Rows are added in the order of the cases, so card i below belongs to case i.
  for (const auto& c : cases) rows.push_back(c.entry);
  page.contacts().set_rows(rows);
  page.set_contacts_count(static_cast<int>(rows.size()));
  settle();
  QObject* repeater = find("contact_cards_repeater");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    QQuickItem* card = nullptr;
    QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, card), Q_ARG(int, static_cast<int>(i)));
    ASSERT_TRUE(card) << i;
    QQuickItem* name = child(card, "name");
    EXPECT_EQ(name->property("text").toString().toStdString(), cases[i].name) << i;
    // Compares two yes-or-no answers: whether the name has the muted grey, and whether it should.
    // Another colour in a case that is not muted is not told apart.
    EXPECT_EQ(name->property("color").value<QColor>() == QColor(0x7C, 0x83, 0x8C), cases[i].muted) << i;
    QQuickItem* chip = child(card, "chip");
    // The chip holds the address in each case, even when its label is hidden, so only the
    // visibility below differs.
    EXPECT_EQ(chip->property("id_text").toString(), cases[i].entry.target_display) << i;
    EXPECT_EQ(child(chip, "label")->isVisible(), cases[i].chip_text) << i;
  }
  save_shot("contacts_page_unnamed", grab(item("contact_cards"), 8));
}

TEST_F(ContactsPagesTest, DirectorySectionAndSignInLink) {
  show_content();
  ContactsPageFacade& page = *main_->contacts();
  main_->select_page(Page::Contacts);
  page.contacts().set_rows({contact("Анна", "482-913-053", true)});
  // More contacts than rows: the count is for the whole list, the rows are what is shown of it.
  // This decides the empty text later on, when the rows are cleared and the count stays at 3: it
  // speaks of no match among your contacts, not of having none.
  page.set_contacts_count(3);
  settle();
  EXPECT_FALSE(item("directory_section")->property("active").toBool());
  page.set_people_search_status("Ищу…");
  settle();
  EXPECT_TRUE(item("directory_section")->property("active").toBool()) << "a status alone shows the section";
  EXPECT_FALSE(in_part("directory_section", "directory_rows")->property("active").toBool());
  ContactRowData person;
  person.name = "Борис";
  person.initial = "Б";
  person.target = "111-222-333";
  person.subtitle = "@boris · 111-222-333";
  person.about = "Бухгалтер";
  // A copy of the first person, so both share one target; only the name, the contact mark and the
  // photo differ.
  ContactRowData known = person;
  known.name = "Вера";
  known.in_contacts = true;
  known.photo = sample_photo();
  known.has_photo = true;
  page.people().set_rows({person, known});
  page.set_people_search_status("Найдено: 2");
  page.contacts().set_rows({});
  settle();
  EXPECT_TRUE(in_part("contacts_empty", "message")->property("text").toString().startsWith("Среди ваших контактов"));
  QSignalSpy add(&page, &ContactsPageFacade::add_contact_from_request);
  QSignalSpy calls(main_.get(), &MainWindow::call_contact);
  // The search returns the first row's avatar, that of "Борис", who has no photo.
  EXPECT_FALSE(child(child(item("directory_rows"), "avatar"), "photo_part")->property("active").toBool());
  // The first row's divider is a hairline along its bottom edge, not a fill.
  QQuickItem* divider = child(item("directory_rows"), "divider");
  ASSERT_TRUE(divider->property("active").toBool());
  EXPECT_EQ(divider->height(), 1);
  EXPECT_EQ(divider->y(), 0);
  // The divider's own item stays at the top of the row with a height of 1, and the item loaded in
  // it is moved down to the last line of pixels: in a row 60 high it would be at y = 59.
  EXPECT_EQ(qvariant_cast<QQuickItem*>(divider->property("item"))->y(), divider->parentItem()->height() - 1);
  // The two buttons answer on different objects: a call is raised by the main window, adding a
  // person by the page's facade with the target first and the name second.
  click(child(item("directory_rows"), "call_button"));
  ASSERT_EQ(calls.count(), 1);
  EXPECT_EQ(calls.at(0).at(0).toString(), "111-222-333");
  click(child(item("directory_rows"), "add_button"));
  ASSERT_EQ(add.count(), 1);
  EXPECT_EQ(add.at(0), (QList<QVariant>{"111-222-333", "Борис"}));

  QSignalSpy pages(main_.get(), &MainWindow::page_selected);
  EXPECT_TRUE(item("sign_in_link")->property("active").toBool());
  save_shot("contacts_page_directory", grab());
  click(child(item("sign_in_link"), "area"));
  // The link only changes the page; signing in is a separate flag, set by hand on the next line.
  EXPECT_EQ(main_->current_page(), Page::Profile);
  page.set_account_signed_in(true);
  settle();
  EXPECT_FALSE(item("sign_in_link")->property("active").toBool());
  EXPECT_TRUE(item("storage_text")->property("text").toString().startsWith("Контакты одни на всех"));
}

TEST(HistoryPageRules, EmptyTextsAndColumns) {
  struct Empty {
    int total;
    HistoryFilter filter;
    const char* search;
    const char* text;
  };
  // The order of the rows shows which reason wins. A total of 0 beats both the filter and the
  // search; a search text beats the filter, so "x" under Incoming reads as nothing found; the
  // filter has its own text only with an empty search, and All has none.
  for (const Empty& e : {Empty{0, HistoryFilter::Outgoing, "x", "Здесь появятся сеансы"},
                         Empty{3, HistoryFilter::Outgoing, "", "Вы ещё не подключались"},
                         Empty{3, HistoryFilter::Incoming, "", "К этому компьютеру ещё никто"},
                         Empty{3, HistoryFilter::Incoming, "x", "Ничего не найдено."},
                         Empty{3, HistoryFilter::All, "", "Ничего не найдено."}}) {
    EXPECT_TRUE(history_empty_text(e.total, e.filter, e.search).startsWith(QString::fromUtf8(e.text))) << e.text;
  }
  struct Width {
    qreal width;
    bool connection, rights;
  };
  // Each limit is tested on both sides: the connection column starts at 700 and the rights column
  // at 820, the limits themselves included.
  for (const Width& w : {Width{699, false, false}, Width{700, true, false}, Width{819, true, false},
                         Width{820, true, true}, Width{5000, true, true}}) {
    EXPECT_EQ(history_connection_column(w.width), w.connection) << w.width;
    EXPECT_EQ(history_rights_column(w.width), w.rights) << w.width;
  }
}

TEST_F(ContactsPagesTest, HistoryPageChipsRowsAndNarrowWindow) {
  show_content(1300, 860);
  HistoryPageFacade& history = *main_->history();
  main_->select_page(Page::History);
  settle();
  // Read before any row is set, while the total is still at its starting value.
  EXPECT_TRUE(item("history_empty_text")->property("text").toString().startsWith("Здесь появятся сеансы"));
  history.rows().set_rows(
      {session("Офис", true, true), session("Склад", false, true, true), session("10.0.0.5:7844", true, false)});
  // The total and the numbers for the two directions are set beside the rows and match them: two
  // incoming sessions and one outgoing.
  history.set_history_total(3);
  history.set_history_count_incoming(2);
  history.set_history_count_outgoing(1);
  settle();
  EXPECT_FALSE(item("history_empty")->property("active").toBool());
  EXPECT_TRUE(item("rights_header")->property("active").toBool());
  save_shot("history_page_wide", grab());

  QSignalSpy changed(&history, &HistoryPageFacade::history_filter_changed);
  click(item("chip_outgoing"));
  EXPECT_EQ(history.history_filter(), HistoryFilter::Outgoing);
  click(item("chip_outgoing"));
  // The signal follows the click and not a change of value, so a listener must bear being told the
  // same filter twice.
  EXPECT_EQ(changed.count(), 2) << "the chosen chip raises it again";

  // "Позвонить" calls the session's peer.
  QSignalSpy calls(main_.get(), &MainWindow::call_contact);
  click(child(item("content"), "call_action"));
  ASSERT_EQ(calls.count(), 1);
  // The sample rows all have this target, so it does not matter whose button the search found.
  EXPECT_EQ(calls.at(0).at(0).toString(), "482913053");

  // "В контакты" opens the new-contact dialog with the session's target and name.
  click(child(item("content"), "add_action"));
  EXPECT_TRUE(main_->add_contact_dialog_open());
  EXPECT_EQ(main_->new_contact_dialog()->add_contact_field1_text(), "482913053");
  main_->set_add_contact_dialog_open(false);
}

// The rights column is four fixed chips in one order, lit for what the
// session had and dim, labelled " — не было", for what it had not; the first
// names the session's kind. The actions offer "Добавить в контакты" or say
// "Уже в контактах".
TEST_F(ContactsPagesTest, HistoryRightsAreFourChipsAndTheContactActionsSayWhatTheyDo) {
  show_content(1300, 860);
  HistoryPageFacade& history = *main_->history();
  main_->select_page(Page::History);
  HistoryRowData screen = session("Офис", true, true);  // screen and control
  HistoryRowData files = session("Склад", false, true, true);
  // session() switches screen and control on, so a row about files or a call has to clear them to
  // show dim chips.
  files.had_screen = false;
  files.had_control = false;
  files.had_files = true;
  HistoryRowData call = session("Анна", false, true);
  call.had_screen = false;
  call.had_control = false;
  call.had_call = true;
  call.had_clipboard = true;
  history.rows().set_rows({screen, files, call});
  history.set_history_total(3);
  settle();

  QObject* repeater = find("history_rows");
  // Looks the row up anew at each call, so no pointer to a delegate is held here.
  auto row = [&](int i) {
    QQuickItem* r = nullptr;
    QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, r), Q_ARG(int, i));
    return r;
  };
  // Collects the labels in the fixed order of the chips. An absent right keeps its place and only
  // its label changes, so a list comparison checks the order and the state together.
  auto chips = [&](int i) {
    QStringList out;
    for (const char* name : {"right_kind", "right_control", "right_clipboard", "right_files"})
      out << child(row(i), name)->property("accessible_label").toString();
    return out;
  };
  EXPECT_EQ(chips(0), (QStringList{"Экран", "Управление", "Буфер обмена — не было", "Файлы — не было"}));
  EXPECT_EQ(chips(1), (QStringList{"Экран — не было", "Управление — не было", "Буфер обмена — не было", "Файлы"}));
  // The call's row names its kind "Звонок" in the first chip, where the other two rows speak of
  // the screen.
  EXPECT_EQ(chips(2), (QStringList{"Звонок", "Управление — не было", "Буфер обмена", "Файлы — не было"}));
  // The same row gives both colours: its clipboard was not used and is dim, its control was used
  // and is lit.
  EXPECT_EQ(child(child(row(0), "right_clipboard"), "icon")->property("color").value<QColor>(), QColor("#4A5058"));
  EXPECT_EQ(child(child(row(0), "right_control"), "icon")->property("color").value<QColor>(), QColor("#A0A6AE"));

  // The label and the look belong to the button around the icon, so the icon is found first and
  // its parent is taken.
  QQuickItem* add = child(child(row(0), "add_action"), "icon")->parentItem();
  EXPECT_EQ(add->property("accessible_label").toString(), "Добавить в контакты");
  ASSERT_TRUE(child(row(1), "in_contacts_mark")->property("active").toBool());
  EXPECT_EQ(child(row(1), "in_contacts")->property("accessible_label").toString(), "Уже в контактах");
  // The row's parent is grabbed, so the picture is not limited to the one row.
  save_shot("history_row_rights", grab(row(0)->parentItem(), 0));
}

// "Подключиться" of a history row is the amber one of its four buttons: its
// outline and icon stay amber whatever the pointer does, only its fill
// answers the hover, and pressing adds nothing; the grey buttons beside it
// have no outline.
TEST_F(ContactsPagesTest, HistoryConnectButtonStaysAmberAndConnects) {
  show_content(1300, 860);
  HistoryPageFacade& history = *main_->history();
  main_->select_page(Page::History);
  history.rows().set_rows({session("Офис", true, true)});
  history.set_history_total(1);
  settle();
  QQuickItem* connect = child(child(item("content"), "connect_action"), "icon")->parentItem();
  QQuickItem* call = child(child(item("content"), "call_action"), "icon")->parentItem();
  ASSERT_TRUE(connect && call);
  EXPECT_EQ(connect->property("accessible_label").toString(), "Подключиться");
  QQuickItem* icon = child(connect, "icon");
  // 13.5 + 17 + 13.5 makes 44, so the icon sits in the middle of a 44-pixel square.
  EXPECT_EQ(QRectF(icon->position(), icon->size()), QRectF(13.5, 13.5, 17, 17));
  EXPECT_EQ(icon->property("stroke_width").toReal(), 2.2);
  EXPECT_EQ(call->property("border").value<QObject*>()->property("width").toReal(), 0);

  const QColor amber("#F2B53A");
  QColor wash = amber;
  // An alpha of 0x1A is 26 of 255, about a tenth: the fill is a light wash of the same amber.
  wash.setAlpha(0x1A);
  struct Case {
    const char* state;
    std::function<void()> enter;
    QColor fill;
  } cases[] = {
      {"idle", [&] { mouse_move(item("chip_all")); }, QColor(Qt::transparent)},
      {"hovered", [&] { mouse_move(connect); }, wash},
      {"pressed", [&] { mouse_press(connect); }, wash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    c.enter();
    settle();
    QObject* border = connect->property("border").value<QObject*>();
    EXPECT_EQ(border->property("width").toReal(), 1);
    EXPECT_EQ(border->property("color").value<QColor>(), amber);
    EXPECT_EQ(icon->property("color").value<QColor>(), amber);
    // rgba() brings both colours to eight bits per channel, so neither the way a colour was made
    // nor a finer rounding can make equal fills differ.
    EXPECT_EQ(connect->property("color").value<QColor>().rgba(), c.fill.rgba());
  }
  // The spy starts between the press and the release, so the one signal it counts belongs to the
  // release.
  QSignalSpy connects(main_.get(), &MainWindow::connect_typed_id);
  mouse_release(connect);
  ASSERT_EQ(connects.count(), 1);
  EXPECT_EQ(connects.at(0).at(0).toString(), "482913053");
}

TEST_F(ContactsPagesTest, HistoryPageNarrowDropsOptionalColumns) {
  show_content(900, 700);
  HistoryPageFacade& history = *main_->history();
  main_->select_page(Page::History);
  history.rows().set_rows({session("Офис", true, true), session("Склад", false, false)});
  history.set_history_total(2);
  settle();
  EXPECT_FALSE(item("rights_header")->property("active").toBool());
  save_shot("history_page_narrow", grab());
}

TEST(ProfilePageRules, ChangedValidAndStatus) {
  ProfilePageFacade p;
  // A new facade counts as unchanged, with editing allowed and the search by nick on; the cases
  // below rely on these starting values.
  EXPECT_FALSE(p.profile_dirty()) << "an untouched page has nothing to save";
  EXPECT_FALSE(p.profile_can_save());
  EXPECT_EQ(p.profile_status_kind(), ProfileStatus::None);
  p.set_profile_my_id("482 913 053");
  // With nothing to report, the status line shows the user's ID.
  EXPECT_EQ(p.profile_status_line(), "Ваш ID: 482 913 053");

  struct Case {
    const char* what;
    std::function<void(ProfilePageFacade&)> change;
    bool can_save;
    ProfileStatus::Value status;
  };
  // Most cases change one thing on a fresh page. The emoji ones fix the limit of 300 for the text
  // about oneself, counted in characters as a reader sees them: a thumb with a skin tone is two
  // code points and four UTF-16 units, so 300 of them take 1200 units and still fit, while 301 do
  // not.
  const std::vector<Case> cases = {
      {"a typed name", [](ProfilePageFacade& f) { f.set_profile_name_text("Анна"); }, true, ProfileStatus::Unsaved},
      {"the switch", [](ProfilePageFacade& f) { f.set_profile_discoverable(false); }, true, ProfileStatus::Unsaved},
      {"a new photo", [](ProfilePageFacade& f) { f.set_profile_photo_changed(true); }, true, ProfileStatus::Unsaved},
      {"offline",
       [](ProfilePageFacade& f) {
         // The name has changed as well, so this shows that being offline wins over the unsaved
         // changes in the status.
         f.set_profile_name_text("Анна");
         f.set_profile_edit_enabled(false);
       },
       false, ProfileStatus::Offline},
      {"saving",
       [](ProfilePageFacade& f) {
         // While a save runs the page still has unsaved changes and says so, but a second save is
         // not allowed.
         f.set_profile_name_text("Анна");
         f.set_profile_busy(true);
       },
       false, ProfileStatus::Unsaved},
      {"a refused nick", [](ProfilePageFacade& f) { f.set_profile_nick_text("a b"); }, false, ProfileStatus::Unsaved},
      {"300 emoji", [](ProfilePageFacade& f) { f.set_profile_about_text(QString::fromUtf8("👍🏽").repeated(300)); },
       true, ProfileStatus::Unsaved},
      {"301 emoji", [](ProfilePageFacade& f) { f.set_profile_about_text(QString::fromUtf8("👍🏽").repeated(301)); },
       false, ProfileStatus::Unsaved},
      {"a saved message",
       [](ProfilePageFacade& f) {
         // A success message shows as Saved only together with the ok flag, and leaves the page
         // with nothing to save.
         f.set_profile_status_text("Профиль сохранён");
         f.set_profile_status_ok(true);
       },
       false, ProfileStatus::Saved},
  };
  for (const Case& c : cases) {
    // Each case gets its own facade, as the changes would otherwise add up and an earlier one
    // could be the reason for the result.
    ProfilePageFacade f;
    c.change(f);
    EXPECT_EQ(f.profile_can_save(), c.can_save) << c.what;
    EXPECT_EQ(f.profile_status_kind(), c.status) << c.what;
  }
  ProfilePageFacade f;
  // Three letters, each followed by a combining accent: six code units, but a count of 3.
  f.set_profile_about_text(QString::fromUtf8("e\u0301").repeated(3));
  EXPECT_EQ(f.profile_about_count(), 3) << "a letter with its mark counts once";
  // Typing a change away leaves nothing to save.
  f.set_profile_about_text("");
  // Turned off and on again, the switch is back at its starting value. A change is judged against
  // the saved values, not by whether something was touched.
  f.set_profile_discoverable(false);
  f.set_profile_discoverable(true);
  EXPECT_FALSE(f.profile_dirty());
  // Both limits are tested one pixel below and at the value: the wide layout starts at 560, the
  // preview at 860.
  for (const auto& [width, wide, preview] : {std::tuple{559.0, false, false}, std::tuple{560.0, true, false},
                                             std::tuple{859.0, true, false}, std::tuple{860.0, true, true}}) {
    f.set_profile_content_width(width);
    EXPECT_EQ(f.profile_wide(), wide) << width;
    EXPECT_EQ(f.profile_preview_shown(), preview) << width;
  }
}

TEST_F(ContactsPagesTest, ProfilePageDirtyAndOffline) {
  show_content(1300, 900);
  ProfilePageFacade& profile = *main_->profile();
  main_->set_device_id_text("482 913 053");
  profile.set_profile_my_id("482 913 053");
  main_->select_page(Page::Profile);
  settle();
  EXPECT_TRUE(item("profile_preview")->property("active").toBool());
  // The same item is read before typing, after it and when offline, so the button has to live on
  // while its state changes.
  QQuickItem* save = item("save_button");
  EXPECT_FALSE(save->property("active").toBool());
  QSignalSpy saves(&profile, &ProfilePageFacade::save_profile);
  click(child(item("name_field"), "input"));
  type_text(qwindow(), "Анна");
  // Typing reaches the facade at once, and the preview, the save button and the status line all
  // follow from there.
  EXPECT_EQ(profile.profile_name_text(), "Анна");
  EXPECT_EQ(item("preview_name")->property("text").toString(), "Анна");
  EXPECT_TRUE(save->property("active").toBool());
  EXPECT_EQ(item("status_line")->property("text").toString(), "Есть несохранённые изменения");
  // The click only raises save_profile. With nobody to store the name, the page still has its
  // unsaved change afterwards, which the offline part below uses.
  click(save);
  EXPECT_EQ(saves.count(), 1);
  QSignalSpy flips(&profile, &ProfilePageFacade::profile_discoverable_toggled);
  click(child(item("discoverable_switch"), "area"));
  EXPECT_FALSE(profile.profile_discoverable());
  EXPECT_EQ(flips.count(), 1);
  // With the search by nick off, the preview says so in place of a nick.
  EXPECT_EQ(item("preview_nick")->property("text").toString(), "поиск по нику выключен");
  advance(200);
  save_shot("profile_page_dirty", grab());

  profile.set_profile_edit_enabled(false);
  settle();
  // The typed name is still unsaved, so it is the lost connection alone that turns the button off.
  EXPECT_FALSE(save->property("active").toBool());
  EXPECT_FALSE(item("name_field")->property("enabled").toBool());
  EXPECT_TRUE(item("status_line")->property("text").toString().startsWith("Нет связи с сервером"));
  save_shot("profile_page_offline", grab());
}

// The preview's nick line: "@nick" only once the check found the nick free;
// while it runs, or for a refused, reserved or taken one, "ник не задан".
TEST_F(ContactsPagesTest, ThePreviewShowsTheNickOnceItFits) {
  show_content(1300, 900);
  ProfilePageFacade& profile = *main_->profile();
  main_->select_page(Page::Profile);
  // Has to be on, or the preview's line would say that the search by nick is off whatever the
  // state.
  profile.set_profile_discoverable(true);
  // The capital is there for the preview, which shows the nick in lower case as "@nick_42".
  profile.set_profile_nick_text("Nick_42");
  struct Case {
    states::NickState state;
    const char* line;
  } cases[] = {
      {states::NickState::Empty, "ник не задан"},   {states::NickState::Fits, "@nick_42"},
      {states::NickState::Refused, "ник не задан"}, {states::NickState::Reserved, "ник не задан"},
      {states::NickState::Taken, "ник не задан"},   {states::NickState::Checking, "ник не задан"},
  };
  for (const auto& c : cases) {
    // The state is set by hand, since no controller checks the nick here. The text stays the same
    // in all the cases, so only the state can change the line.
    profile.set_profile_nick_state(c.state);
    settle();
    EXPECT_EQ(item("preview_nick")->property("text").toString(), QString::fromUtf8(c.line)) << int(c.state);
  }
}

// The photo button holds the picture icon before its label with and without
// a photo, light in every state, and "Убрать" stands beside it with a photo.
TEST_F(ContactsPagesTest, PhotoButtonHasThePictureBeforeItsLabel) {
  show_content(1300, 900);
  ProfilePageFacade& profile = *main_->profile();
  profile.set_profile_edit_enabled(true);
  main_->select_page(Page::Profile);
  settle();
  QQuickItem* button = item("photo_button");
  ASSERT_NE(button, nullptr);
  struct Case {
    bool photo, enabled, hovered;
    const char* label;
  } cases[] = {{false, true, false, "Загрузить фото"},
               {false, true, true, "Загрузить фото"},
               {true, true, false, "Сменить фото"},
               {true, false, true, "Сменить фото"}};
  for (const Case& c : cases) {
    // Names the case in each failure message, "Сменить фото, disabled, hovered" for the last one.
    SCOPED_TRACE(c.label + std::string(c.enabled ? "" : ", disabled") + (c.hovered ? ", hovered" : ""));
    main_->set_profile_has_photo(c.photo);
    profile.set_profile_edit_enabled(c.enabled);
    settle();
    if (c.hovered)
      mouse_move(button);
    else
      mouse_move(item("photo_hint"));
    QQuickItem* caption = child(button, "caption");
    QQuickItem* icon = child(button, "photo_button_icon");
    ASSERT_TRUE(caption && icon);
    EXPECT_EQ(caption->property("text").toString(), QString::fromUtf8(c.label));
    // Brings the icon's rectangle into the button's coordinates, whatever items lie between them.
    const QRectF cell = icon->mapRectToItem(button, QRectF(0, 0, icon->width(), icon->height()));
    EXPECT_EQ(cell, QRectF(16, 0, 17, 40));
    EXPECT_EQ(caption->x(), 16 + 17 + 8);
    // From the left: 16 of padding, 17 for the icon, a gap of 8, the caption and 16 of padding
    // again. A caption 100 wide would start at 41 and make a button of 157.
    EXPECT_EQ(button->width(), 16 + 17 + 8 + caption->implicitWidth() + 16);
    QQuickItem* picture = child(icon, "icon");
    // (40 - 17) / 2 = 11.5 puts a picture 17 high in the middle of the 40-pixel button.
    EXPECT_EQ(picture->y(), 11.5);
    EXPECT_EQ(picture->property("color").value<QColor>(), QColor("#EDEEF0"));
    EXPECT_EQ(caption->property("color").value<QColor>(), QColor("#EDEEF0"));
    // "Убрать" depends on the photo alone: it stays in the last case, where editing is off.
    EXPECT_EQ(item("remove_photo")->property("active").toBool(), c.photo);
  }
}

// The keyboard on the profile page: Tab and Shift+Tab walk the editor in its
// visual order (a tab in "О себе" moves on, it types nothing), Enter in a
// field saves a change, Escape leaves the field; the about box shows its ring.
TEST_F(ContactsPagesTest, ProfilePageKeyboardAndTexts) {
  show_content(1300, 900);
  ProfilePageFacade& profile = *main_->profile();
  QImage picture(128, 128, QImage::Format_RGBA8888);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) picture.setPixelColor(x, y, QColor(60 + x, 90 + y / 2, 160));
  main_->set_profile_photo(picture);
  // Without this flag there is no "Убрать" button, and the Tab order below counts on it as its
  // second stop.
  main_->set_profile_has_photo(true);
  main_->set_profile_name("Анна Петрова");
  // The saved and the typed name are set to the same text, so the page is shown filled in but
  // without changes.
  profile.set_profile_saved_name("Анна Петрова");
  profile.set_profile_name_text("Анна Петрова");
  profile.set_profile_my_id("482 913 053");
  main_->select_page(Page::Profile);
  settle();
  save_shot("profile_page_photo", grab());
  // Both names are cleared together, which shows the placeholder and still leaves nothing to save;
  // the first Enter further down depends on that.
  profile.set_profile_saved_name({});
  profile.set_profile_name_text({});
  EXPECT_EQ(item("photo_hint")->property("text").toString(), "JPG или PNG. Без фото покажем первую букву имени.");
  EXPECT_EQ(item("name_field")->property("placeholder").toString(), "Как к вам обращаться");
  EXPECT_EQ(item("nick_field")->property("placeholder").toString(), "ivan.petrov");
  QQuickItem* photo = item("photo_button");
  QQuickItem* remove = item("remove_photo_button");
  QQuickItem* name = child(item("name_field"), "input");
  QQuickItem* nick = child(item("nick_field"), "input");
  QQuickItem* about = item("about_field");
  QQuickItem* flip = item("discoverable_switch");
  ASSERT_TRUE(photo && remove && name && nick && about && flip);
  // A button takes the focus on its own Tab stop inside it.
  auto holds_focus = [this](QQuickItem* element) {
    for (QQuickItem* at = qwindow().activeFocusItem(); at; at = at->parentItem())
      if (at == element) return true;
    return false;
  };
  // The button itself is not the Tab stop, so the focus goes to the child that is.
  for (QQuickItem* stop : photo->childItems())
    if (stop->activeFocusOnTab()) stop->forceActiveFocus();
  ASSERT_TRUE(holds_focus(photo));
  const std::vector<QQuickItem*> order{photo, remove, name, nick, about, flip};
  for (std::size_t i = 1; i < order.size(); ++i) {
    // One Tab must move exactly one place along the list. Leaving the about box this way also
    // shows that its Tab is taken for moving on.
    QTest::keyClick(&qwindow(), Qt::Key_Tab);
    EXPECT_TRUE(holds_focus(order[i])) << "Tab to " << order[i]->objectName().toStdString() << " #" << i;
    if (order[i] == about) {
      EXPECT_TRUE(item("about_focus_ring")->property("active").toBool());
    }
  }
  // Starts from the last stop, where the loop above ended. The test lowers i before the body runs,
  // so the first target is index 4 and the last is 0, and the unsigned index does not wrap inside
  // the loop.
  for (std::size_t i = order.size() - 1; i-- > 0;) {
    QTest::keyClick(&qwindow(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(holds_focus(order[i])) << "Shift+Tab to " << order[i]->objectName().toStdString();
  }
  EXPECT_TRUE(profile.profile_about_text().isEmpty()) << "no tab typed";

  QSignalSpy saves(&profile, &ProfilePageFacade::save_profile);
  nick->forceActiveFocus();
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  // Enter in a field saves only when there is a change to save.
  EXPECT_EQ(saves.count(), 0) << "nothing to save yet";
  type_text(qwindow(), "anna");
  QTest::keyClick(&qwindow(), Qt::Key_Return);
  EXPECT_EQ(saves.count(), 1);
  QTest::keyClick(&qwindow(), Qt::Key_Escape);
  EXPECT_FALSE(nick->hasActiveFocus());
  type_text(qwindow(), "b");
  // Had the field kept the focus, the text would be "annab".
  EXPECT_EQ(profile.profile_nick_text(), "anna") << "typing after Escape goes nowhere";
}
