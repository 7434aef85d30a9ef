// The keyboard on the main window's forms, hosted with a facade and no
// controller: Tab and Shift+Tab walk each dialog's inputs and buttons in
// their visual order and stay inside it, Space and Enter press what has the
// focus, Enter submits a form, Escape closes a dialog; the connect card,
// the sign-in form and the settings rows are reached the same way.
#include <QSignalSpy>
#include <QTest>

#include "zavc/ui/contacts_page.hpp"
#include "zavc/ui/edit_contact_dialog.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/new_chat_dialog.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/settings_page.hpp"
#include "zavc/ui/trusted_devices_page.hpp"
#include "zavc/ui/update_dialog.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

class KeyboardTest : public UiTest {
 protected:
  void show(const QString& body, int width = 1200, int height = 900) {
    main_ = MainWindow::create_detached();
    host(QStringLiteral("property MainWindowFacade main\n") + body, width, height,
         {{QStringLiteral("main"), QVariant::fromValue(static_cast<QObject*>(main_.get()))}});
    main_->attach(&qwindow(), &window().ui_state());
    settle();
  }
  void show_content() {
    show(QStringLiteral("MainWindowContent { objectName: \"content\"; anchors.fill: parent; main: window_root.main }"));
  }

  // What has the keyboard focus, by the name of the element it belongs to:
  // a field's input and a button's Tab stop carry no name of their own.
  std::string focused_name() { return focused().toStdString(); }
  QString focused() {
    for (QQuickItem* at = qwindow().activeFocusItem(); at; at = at->parentItem()) {
      const QString name = at->objectName();
      static const QStringList inner{"input", "track", "body"};
      if (!name.isEmpty() && !inner.contains(name)) return name;
    }
    return QStringLiteral("(nothing)");
  }
  // The names met on `presses` Tabs (or Shift+Tabs), one per press, as
  // "a, b, c".
  std::string walk(int presses, bool forward = true) {
    QStringList out;
    for (int i = 0; i < presses; ++i) {
      QTest::keyClick(&qwindow(), forward ? Qt::Key_Tab : Qt::Key_Backtab,
                      forward ? Qt::NoModifier : Qt::ShiftModifier);
      settle();
      out << focused();
    }
    return out.join(", ").toStdString();
  }
  void key(Qt::Key k) {
    QTest::keyClick(&qwindow(), k);
    settle();
  }
  void type(const QString& text) {
    for (const QChar ch : text)
      QTest::sendKeyEvent(QTest::Click, &qwindow(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    settle();
  }

  std::shared_ptr<MainWindow> main_;
};

}  // namespace

// The reported fault: Tab never left the ID field, so the name went into
// the ID. Now the ring goes ID → name → "Отмена" → "Добавить контакт" (only
// while it can add) → the close button → ID, and Shift+Tab back; the page
// behind the scrim is never reached.
TEST_F(KeyboardTest, NewContactDialogWalksItsFieldsAndButtons) {
  show_content();
  main_->open_new_contact_dialog();
  settle();
  NewContactDialogFacade& dialog = *main_->new_contact_dialog();
  ASSERT_EQ(focused_name(), "id_field");
  type("482 913 053");
  EXPECT_EQ(walk(1), "name_field");
  type("Офис");
  EXPECT_EQ(dialog.add_contact_field1_text(), "482 913 053");
  EXPECT_EQ(dialog.add_contact_field2_text(), "Офис") << "the name went into the name field";
  EXPECT_EQ(walk(5), "cancel_button, add_button, close_button, id_field, name_field");
  EXPECT_EQ(walk(5, false), "id_field, close_button, add_button, cancel_button, name_field");

  // Nothing to add: the add button is passed over. Space on a button presses it.
  dialog.set_add_contact_field1_text("");
  settle();
  EXPECT_EQ(walk(2), "cancel_button, close_button");
  save_shot("keyboard_new_contact_focus", grab());
  key(Qt::Key_Space);
  EXPECT_FALSE(main_->add_contact_dialog_open());

  // Escape closes, except while the lookup runs.
  main_->open_new_contact_dialog();
  settle();
  dialog.set_add_contact_busy(true);
  settle();
  key(Qt::Key_Escape);
  EXPECT_TRUE(main_->add_contact_dialog_open()) << "a busy dialog stays";
  dialog.set_add_contact_busy(false);
  settle();
  key(Qt::Key_Escape);
  EXPECT_FALSE(main_->add_contact_dialog_open());
}

// A trusted contact's dialog: the name, the three rights (Space flips
// one), "Убрать доверие", "Удалить контакт", the footer and the close
// button. Escape steps out of the delete question before it closes.
TEST_F(KeyboardTest, EditContactDialogWalksItsRightsAndSteps) {
  show_content();
  EditContactDialogFacade& dialog = *main_->edit_contact_dialog();
  QSignalSpy rights(&dialog, &EditContactDialogFacade::trusted_rights_changed);
  QSignalSpy renamed(&dialog, &EditContactDialogFacade::edit_contact);
  ContactEntry e;
  e.name = "Офис";
  e.target = "482-913-053";
  e.target_display = "482-913-053";
  e.target_is_id = true;
  e.trusted = true;
  e.trusted_key = "ab12";
  main_->open_contact_card(contact_record(e));
  settle();
  ASSERT_EQ(focused_name(), "name_field");
  EXPECT_EQ(walk(9),
            "right_control, right_clipboard, right_files, remove_trust_button, delete_button, cancel_button, "
            "save_button, close_button, name_field");
  EXPECT_EQ(walk(1, false), "close_button");
  walk(2);  // the name, then "Управление мышью и клавиатурой"
  key(Qt::Key_Space);
  ASSERT_EQ(rights.count(), 1);
  EXPECT_EQ(rights.at(0), (QList<QVariant>{"ab12", true, false, false}));

  walk(4);  // to "Удалить контакт"
  ASSERT_EQ(focused_name(), "delete_button");
  key(Qt::Key_Return);
  EXPECT_TRUE(item("delete_confirmation")->property("active").toBool());
  EXPECT_EQ(focused_name(), "delete_no") << "the question takes the keys";
  key(Qt::Key_Escape);
  EXPECT_FALSE(item("delete_confirmation")->property("active").toBool());
  EXPECT_TRUE(main_->edit_contact_dialog_open());
  key(Qt::Key_Escape);
  EXPECT_FALSE(main_->edit_contact_dialog_open());
  EXPECT_EQ(renamed.count(), 0);
}

// The search, each person (Space ticks), the group name once it shows, the
// footer, the close button; Enter sends while the button can, Escape asks
// the controller to close.
TEST_F(KeyboardTest, NewChatDialogWalksThePeopleAndSendsOnEnter) {
  show_content();
  NewChatDialogFacade& dialog = *main_->new_chat_dialog();
  QSignalSpy ticked(&dialog, &NewChatDialogFacade::chat_selected);
  QSignalSpy sent(&dialog, &NewChatDialogFacade::new_chat_send);
  QSignalSpy closed(&dialog, &NewChatDialogFacade::close_new_chat);
  auto person = [](const char* id, const char* name, bool selected) {
    ChatCandidateRow r;
    r.id_text = id;
    r.name = name;
    r.letter = QString(name).left(1);
    r.subtitle = id;
    r.selected = selected;
    return r;
  };
  dialog.candidate_rows().set_rows({person("111 222 333", "Анна", false), person("444 555 666", "Борис", false)});
  main_->set_new_chat_dialog_open(true);
  settle();
  ASSERT_EQ(focused_name(), "search_field");
  key(Qt::Key_Return);
  EXPECT_EQ(sent.count(), 0) << "nobody ticked";
  EXPECT_EQ(walk(5), "candidate_111 222 333, candidate_444 555 666, cancel_button, close_button, search_field");
  walk(1);
  ASSERT_EQ(focused_name(), "candidate_111 222 333");
  EXPECT_TRUE(child(item("candidate_111 222 333"), "focus_outline")->property("active").toBool());
  key(Qt::Key_Space);
  ASSERT_EQ(ticked.count(), 1);
  EXPECT_EQ(ticked.at(0).at(0).toString(), "111 222 333");

  // A person's row is a tick box: Enter is the form's, and sends nothing
  // while nobody is ticked.
  key(Qt::Key_Return);
  EXPECT_EQ(sent.count(), 0);
  EXPECT_EQ(ticked.count(), 1) << "Enter does not tick";

  // Two ticked: the group name shows and the send button takes the focus too.
  dialog.candidate_rows().set_rows({person("111 222 333", "Анна", true), person("444 555 666", "Борис", true)});
  dialog.set_new_chat_selected_count(2);
  settle();
  save_shot("keyboard_new_chat_focus", grab());
  EXPECT_EQ(walk(4), "candidate_444 555 666, group_name_field, cancel_button, send_button");
  walk(4, false);
  ASSERT_EQ(focused_name(), "candidate_111 222 333");
  walk(2);
  ASSERT_EQ(focused_name(), "group_name_field");
  type("Дача");
  key(Qt::Key_Return);
  EXPECT_EQ(sent.count(), 1);
  EXPECT_EQ(dialog.new_chat_group_name(), "Дача");
  walk(1, false);
  ASSERT_EQ(focused_name(), "candidate_444 555 666");
  key(Qt::Key_Return);
  EXPECT_EQ(sent.count(), 2) << "Enter on a person sends";
  EXPECT_EQ(ticked.count(), 1);
  key(Qt::Key_Escape);
  EXPECT_EQ(closed.count(), 1);
}

// The update offer has no input: its first button takes the keys, Tab goes
// round its two buttons, Escape is "Позже".
TEST_F(KeyboardTest, UpdateDialogTakesTheKeysOnItsButtons) {
  show_content();
  UpdateDialogFacade& update = *main_->update_dialog();
  QSignalSpy later(&update, &UpdateDialogFacade::postpone_update);
  QSignalSpy start(&update, &UpdateDialogFacade::start_update);
  update.set_update_state(UpdateState::Available);
  update.set_update_version("0.31");
  main_->set_update_dialog_open(true);
  settle();
  EXPECT_EQ(focused_name(), "later_button");
  EXPECT_EQ(walk(3), "start_button, later_button, start_button");
  key(Qt::Key_Return);
  EXPECT_EQ(start.count(), 1);
  key(Qt::Key_Escape);
  EXPECT_EQ(later.count(), 1);
}

// The connect card from its field: the paste button, the four purposes
// (Space chooses one), the method, and "Подключиться" once the target is
// usable; Enter in the field connects.
TEST_F(KeyboardTest, ConnectCardIsReachedFromTheField) {
  show_content();
  QSignalSpy starts(main_.get(), &MainWindow::start_connect);
  QQuickItem* input = child(item("connect_field"), "connect_input");
  click(input);
  ASSERT_EQ(focused_name(), "connect_input");
  EXPECT_EQ(walk(6), "paste_button, purpose_0, purpose_1, purpose_2, purpose_3, method_field");
  walk(3, false);
  key(Qt::Key_Space);
  EXPECT_EQ(main_->connect_purpose(), ConnectPurpose::Watch);
  EXPECT_FALSE(walk(4).ends_with("connect_button")) << "no usable target: the button is passed over";

  click(input);
  type("127.0.0.1:7844");
  walk(6);
  EXPECT_EQ(walk(1), "connect_button");
  click(input);
  key(Qt::Key_Return);
  EXPECT_EQ(starts.count(), 1);
}

// The sign-in form: its two tabs, the e-mail, the password, the eye and
// "Войти"; Enter in either field signs in.
TEST_F(KeyboardTest, SignInFormWalksItsTabsFieldsAndButton) {
  show(QStringLiteral("AccountSection { objectName: \"section\"; x: 20; y: 20; width: 900; content_width: 900; "
                      "main: window_root.main }"),
       940, 760);
  AccountPageFacade& account = *main_->account();
  QSignalSpy sign_in(&account, &AccountPageFacade::account_sign_in);
  QSignalSpy reg(&account, &AccountPageFacade::account_register);
  click(child(item("email_field"), "input"));
  type("a@b.c");
  EXPECT_EQ(walk(1), "password_field");
  type("секрет");
  EXPECT_EQ(walk(2), "eye_button, submit_button");
  EXPECT_EQ(walk(4, false), "eye_button, password_field, email_field, new_account_tab");
  key(Qt::Key_Space);
  EXPECT_TRUE(find("section")->property("new_account_mode").toBool());
  walk(1, false);
  key(Qt::Key_Space);
  EXPECT_FALSE(find("section")->property("new_account_mode").toBool());
  walk(2);
  ASSERT_EQ(focused_name(), "email_field");
  key(Qt::Key_Return);
  ASSERT_EQ(sign_in.count(), 1);
  EXPECT_EQ(sign_in.at(0), (QList<QVariant>{"a@b.c", "секрет"}));
  EXPECT_EQ(reg.count(), 0);
}

// Settings rows: each switch is a stop of its own, Space flips it.
TEST_F(KeyboardTest, SettingsSwitchesAreReachedAndFlipped) {
  show(QStringLiteral("SettingsSwitchRow { objectName: \"first\"; width: 600; title: \"Первая\" }\n"
                      "SettingsSwitchRow { objectName: \"second\"; y: 100; width: 600; title: \"Вторая\" }"),
       640, 300);
  QSignalSpy toggled(item("second"), SIGNAL(toggled(bool)));
  EXPECT_EQ(walk(2), "first, second");
  key(Qt::Key_Space);
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_TRUE(item("second")->property("checked").toBool());
  EXPECT_TRUE(child(item("second"), "key_focus_ring")->property("active").toBool());
}

// The trusted devices page: the switch, then each card's "Убрать доверие";
// Space opens the card's question with the keys on "Отмена", and the keys
// go back to the card's button when it closes. Only "Убрать" removes.
TEST_F(KeyboardTest, TrustIsRemovedFromTheKeyboard) {
  show(QStringLiteral("TrustedDevicesPage { objectName: \"page\"; width: parent.width; main: window_root.main }"), 900,
       700);
  auto device = [](QChar key, const char* name) {
    return TrustedDeviceItem{"", QString(64, key), QStringLiteral("подключалось вчера"), name, true, false, false};
  };
  main_->trusted()->trusted_rows().set_rows({device('a', "Ноутбук"), device('b', "Дом")});
  settle();
  QSignalSpy removed(main_->trusted(), &TrustedDevicesPageFacade::remove_trust);
  // The key of the card that has the keys; "" outside the cards.
  auto card = [&]() -> std::string {
    for (QQuickItem* at = qwindow().activeFocusItem(); at; at = at->parentItem())
      if (at->property("key_hex").isValid()) return at->property("key_hex").toString().toStdString();
    return {};
  };
  const std::string b(64, 'b');
  EXPECT_EQ(walk(3), "allow_trusted_switch, remove_trust_button, remove_trust_button");
  ASSERT_EQ(card(), b);
  const QImage on_button = grab();

  key(Qt::Key_Space);
  EXPECT_EQ(focused_name(), "cancel_remove_button") << "the question takes the keys";
  EXPECT_EQ(card(), b);
  save_shot("keyboard_trusted_focus", montage({{"кнопка", on_button}, {"вопрос", grab()}}));
  EXPECT_EQ(walk(1), "confirm_remove_button");
  EXPECT_EQ(walk(1, false), "cancel_remove_button");
  key(Qt::Key_Return);
  EXPECT_EQ(focused_name(), "remove_trust_button") << "back on the card's button";
  EXPECT_EQ(card(), b);
  EXPECT_EQ(removed.count(), 0);

  key(Qt::Key_Return);
  EXPECT_EQ(walk(1), "confirm_remove_button");
  key(Qt::Key_Space);
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.at(0).at(0).toString().toStdString(), b);
  EXPECT_EQ(focused_name(), "remove_trust_button");
}

// "Добавить этот компьютер" from the keyboard: Tab reaches it and Space or
// Enter sends one request; while that runs the button is passed over and a
// key on it sends nothing.
TEST_F(KeyboardTest, AddThisComputerIsPressedByKeysAndPassedOverWhileBusy) {
  show(QStringLiteral("AccountSection { objectName: \"section\"; x: 20; y: 20; width: 900; content_width: 900; "
                      "main: window_root.main }"),
       940, 760);
  AccountPageFacade& account = *main_->account();
  account.set_account_email("ira@example.org");
  account.set_account_signed_in(true);
  account.set_account_add_shown(true);
  settle();
  QSignalSpy add(&account, &AccountPageFacade::account_add_this_computer);
  for (int i = 0; i < 30 && focused_name() != "add_this_computer_face"; ++i) walk(1);
  ASSERT_EQ(focused_name(), "add_this_computer_face");
  key(Qt::Key_Space);
  EXPECT_EQ(add.count(), 1);
  account.set_account_busy(true);
  settle();
  key(Qt::Key_Return);
  EXPECT_EQ(add.count(), 1) << "a request under way";
  for (int i = 0; i < 30; ++i) EXPECT_NE(walk(1), "add_this_computer_face") << i;
  account.set_account_busy(false);
  settle();
  for (int i = 0; i < 30 && focused_name() != "add_this_computer_face"; ++i) walk(1);
  ASSERT_EQ(focused_name(), "add_this_computer_face");
  key(Qt::Key_Return);
  EXPECT_EQ(add.count(), 2);
}

// The delete-account step from the keyboard: Space on "Удалить аккаунт"
// puts the keys in the password field, Enter there deletes with the typed
// password (nothing without one), and "Отмена" gives the keys back.
TEST_F(KeyboardTest, DeleteAccountTakesThePasswordAndEnter) {
  show(QStringLiteral("AccountSection { objectName: \"section\"; x: 20; y: 20; width: 900; content_width: 900; "
                      "main: window_root.main }"),
       940, 760);
  AccountPageFacade& account = *main_->account();
  account.set_account_email("ira@example.org");
  account.set_account_signed_in(true);
  settle();
  QSignalSpy deleted(&account, &AccountPageFacade::account_delete);
  QObject* section = find("section");
  for (int i = 0; i < 30 && focused_name() != "delete_account_button"; ++i) walk(1);
  ASSERT_EQ(focused_name(), "delete_account_button");

  key(Qt::Key_Space);
  EXPECT_TRUE(section->property("confirming_delete").toBool());
  EXPECT_EQ(focused_name(), "delete_password_field");
  type("x");
  EXPECT_EQ(walk(1), "delete_cancel_button");
  key(Qt::Key_Space);
  EXPECT_FALSE(section->property("confirming_delete").toBool());
  EXPECT_EQ(section->property("delete_password").toString(), "");
  EXPECT_EQ(focused_name(), "delete_account_button");

  key(Qt::Key_Return);
  ASSERT_EQ(focused_name(), "delete_password_field");
  key(Qt::Key_Return);
  EXPECT_EQ(deleted.count(), 0) << "no password";
  EXPECT_TRUE(section->property("confirming_delete").toBool());
  type("секрет");
  account.set_account_busy(true);
  settle();
  key(Qt::Key_Return);
  EXPECT_EQ(deleted.count(), 0) << "a request under way";
  account.set_account_busy(false);
  settle();
  key(Qt::Key_Return);
  ASSERT_EQ(deleted.count(), 1);
  EXPECT_EQ(deleted.at(0).at(0).toString(), "секрет");
  // The step waits for the answer with the keys in the emptied field, for
  // the next password should this one be wrong.
  EXPECT_TRUE(section->property("confirming_delete").toBool());
  EXPECT_EQ(section->property("delete_password").toString(), "");
  EXPECT_EQ(focused_name(), "delete_password_field");
}
