// The profile page's account section over its facade: the form's submit
// rule and layout switch, the panel's parts, the two-step delete, and the
// section's screenshots.
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "zavc/ui/main_window.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc::ui;
using namespace zavc::ui::test;

namespace {

// Hosts the QML section against a fresh detached MainWindow and checks both directions of its
// traffic with the account facade. Input goes in by two roads: account state through the facade's
// setters, and typed text through properties of the section itself, such as email or
// delete_password. Results come back as the state of items looked up by object name and as facade
// signals counted by spies. Every test calls show_section() first, since main_ is empty until
// then, and settles between a change and the look that depends on it.
class AccountSectionTest : public UiTest {
 protected:
  // The window is 40 px wider than content_width and the section takes parent.width - 40, so the
  // two agree: 760 gives an 800 px window and a 760 px section. Assigning main_ lets go of the
  // previous MainWindow, so spies and facade pointers have to be taken after this call.
  void show_section(int content_width = 900) {
    main_ = MainWindow::create_detached();
    check_model(account()->device_rows());
    host(QStringLiteral("property MainWindowFacade main\n"
                        "AccountSection { objectName: \"section\"; x: 20; y: 20; width: parent.width - 40; "
                        "content_width: %1; main: window_root.main }")
             .arg(content_width),
         content_width + 40, 760, {{QStringLiteral("main"), QVariant::fromValue(static_cast<QObject*>(main_.get()))}});
    settle();
  }
  AccountPageFacade* account() { return main_->account(); }
  QObject* section() { return find("section"); }
  // Takes 0 to 3, because ids holds three strings and is indexed by i. The first row has true in
  // its last two fields and the others false, so a count of 2 gives "482 913 053" as this computer
  // and "111 222 333" as another one. The rows are replaced as a whole: a second call changes the
  // list without signing out.
  void sign_in_with_devices(int count) {
    account()->set_account_email("ira@example.org");
    account()->set_account_signed_in(true);
    std::vector<MyDeviceEntry> rows;
    const QStringList ids{"482 913 053", "111 222 333", "100 004 005"};
    for (int i = 0; i < count; ++i) {
      rows.push_back({ids[i], i == 0 ? "Linux · в сети" : "Windows · был вчера", i == 0, i == 0});
    }
    account()->device_rows().set_rows(rows);
    settle();
  }
  // Clicks once the row's layout has placed the item inside the window.
  void click_placed(const char* name) {
    QQuickItem* it = item(QString::fromLatin1(name));
    // An ASSERT in a helper leaves the helper, not the test: on a timeout the click is skipped and
    // the test goes on to its next check.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          settle();
          // The item's bottom right corner in window coordinates. In a window 760 px high, an item
          // ending at y = 780 keeps the wait going until the layout moves it up; the width check
          // holds back an item that has no size yet.
          const QPointF at = it->mapToScene(QPointF(it->width(), it->height()));
          return it->width() > 0 && at.x() <= qwindow().width() && at.y() <= qwindow().height();
        },
        5000));
    click(it);
  }
  void type(const QString& text) {
    for (const QChar ch : text)
      QTest::sendKeyEvent(QTest::Click, &qwindow(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    settle();
  }
  // The QML is handed a raw QObject pointer to this window, so the fixture has to hold on to it
  // while a test runs.
  std::shared_ptr<MainWindow> main_;
};

}  // namespace

// The submit rule is tried one obstacle at a time: a short e-mail, a short password for a new
// account, then a running request. Each is removed before the next is tried, so a click that does
// nothing has one cause.
TEST_F(AccountSectionTest, FormNotesBesideFrom760AndSubmitFollowsTheRule) {
  for (const auto& [width, name] : {std::pair{760, "notes_beside"}, std::pair{759, "notes_below"}}) {
    show_section(width);
    EXPECT_NE(find(QString::fromLatin1(name)), nullptr) << width;
    drop_window();
  }
  show_section();
  QSignalSpy sign_in(account(), &AccountPageFacade::account_sign_in);
  QSignalSpy reg(account(), &AccountPageFacade::account_register);
  QSignalSpy edited(account(), &AccountPageFacade::account_form_edited);
  section()->setProperty("email", "a@b.");
  section()->setProperty("password", "x");
  settle();
  EXPECT_EQ(edited.count(), 2) << "each edit is told, so an error about the old input can go";
  click(item("submit_button"));
  EXPECT_EQ(sign_in.count(), 0);  // four characters
  // The fifth character is what lets the form through; the password stays at one character, which
  // is enough for signing in.
  section()->setProperty("email", "a@b.c");
  settle();
  click(item("submit_button"));
  ASSERT_EQ(sign_in.count(), 1);
  EXPECT_EQ(sign_in[0][0].toString(), "a@b.c");
  EXPECT_EQ(sign_in[0][1].toString(), "x");

  click(item("new_account_tab"));
  settle();
  // Changing the tab keeps the password typed before it, so the hint counts the "x".
  EXPECT_EQ(item("password_hint")->property("text").toString(), "Не короче 10 символов — сейчас 1.");
  click(item("submit_button"));
  EXPECT_EQ(reg.count(), 0);
  // Exactly ten characters, the shortest password the hint allows. It is set together with the
  // busy flag, so the flag alone can stop the next click.
  section()->setProperty("password", "0123456789");
  account()->set_account_busy(true);
  settle();
  click(item("submit_button"));
  EXPECT_EQ(reg.count(), 0);  // busy
  account()->set_account_busy(false);
  settle();
  click(item("submit_button"));
  EXPECT_EQ(reg.count(), 1);

  // Signing in empties the password; signing out brings the e-mail back,
  // on the sign-in tab: the account made here exists now.
  account()->set_account_signed_in(true);
  settle();
  EXPECT_EQ(section()->property("password").toString(), "");
  account()->set_account_signed_in(false);
  settle();
  EXPECT_EQ(section()->property("email").toString(), "a@b.c");
  EXPECT_FALSE(section()->property("new_account_mode").toBool());
  EXPECT_EQ(child(item("submit_button"), "submit_label")->property("text").toString(), "Войти");
}

TEST_F(AccountSectionTest, PanelPartsFollowTheAccount) {
  show_section();
  sign_in_with_devices(0);
  ASSERT_NE(find("account_panel_part"), nullptr);
  EXPECT_EQ(item("account_login")->property("text").toString(), "ira@example.org");
  EXPECT_TRUE(item("devices_empty")->isVisible());
  EXPECT_EQ(item("device_count")->property("text").toString(), "0");
  // A null find() means the button is not in the tree at all, while the error line below exists
  // and is merely hidden.
  EXPECT_EQ(find("add_this_computer_button"), nullptr);
  EXPECT_FALSE(item("panel_error")->isVisible());

  account()->set_account_add_shown(true);
  account()->set_account_error("сервер аккаунтов недоступен");
  sign_in_with_devices(2);
  EXPECT_TRUE(item("add_this_computer_button")->isVisible());
  EXPECT_TRUE(item("panel_error")->isVisible());
  EXPECT_FALSE(item("devices_empty")->isVisible());
  EXPECT_EQ(item("device_count")->property("text").toString(), "2");
  EXPECT_TRUE(item("this_computer_mark")->isVisible());

  QSignalSpy add(account(), &AccountPageFacade::account_add_this_computer);
  QSignalSpy removed(account(), &AccountPageFacade::account_remove_device);
  click(item("add_this_computer_button"));
  EXPECT_EQ(add.count(), 1);
  click(item("remove_device_button"));
  ASSERT_EQ(removed.count(), 1);
  // Both rows may hold a button of this name; the ID shows that the click reached the first row.
  EXPECT_EQ(removed[0][0].toString(), "482 913 053");
  account()->set_account_busy(true);
  settle();
  click(item("remove_device_button"));
  EXPECT_EQ(removed.count(), 1);  // inert while busy

  // "Подключиться" only on the other devices; it connects the window to the row's ID.
  QList<QQuickItem*> connects;
  // std::function lets the lambda call itself by name. It follows childItems(), the visual tree,
  // and skips hidden buttons, so two device rows are expected to yield one entry.
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
    if (at->objectName() == QStringLiteral("connect_device_button") && at->isVisible()) connects << at;
    for (QQuickItem* c : at->childItems()) walk(c);
  };
  walk(qwindow().contentItem());
  ASSERT_EQ(connects.size(), 1);
  // The busy flag set above is still on, so this also shows that connecting does not wait for an
  // account request.
  QSignalSpy connected(main_.get(), &MainWindow::connect_typed_id);
  click(connects[0]);
  ASSERT_EQ(connected.count(), 1);
  EXPECT_EQ(connected[0][0].toString(), "111 222 333");
}

// "Добавить этот компьютер" leads with its plus; while a request runs it is
// dimmed, reads as unavailable and takes no click, and after it one click
// raises one request.
TEST_F(AccountSectionTest, AddThisComputerWaitsForTheRunningRequest) {
  show_section();
  account()->set_account_add_shown(true);
  sign_in_with_devices(1);
  QQuickItem* button = item("add_this_computer_button");
  ASSERT_TRUE(button);
  QQuickItem* plus = item("add_this_computer_plus");
  ASSERT_TRUE(plus);
  // Two strokes crossing at 12,12: one down from y = 5 to 19, one across from x = 5 to 19.
  EXPECT_EQ(plus->property("commands").toString(), "M12 5v14 M5 12h14");
  EXPECT_EQ(plus->width(), 18);
  QQuickItem* content = item("add_this_computer_content");
  // A narrower button would cut off the plus or the caption.
  EXPECT_GE(button->width(), content->implicitWidth());
  EXPECT_NEAR(plus->mapToScene(QPointF(0, 0)).x() - item("add_this_computer_face")->mapToScene({0, 0}).x(), 18, 1.5)
      << "the row's own margin, give or take the layout's whole pixels";
  QSignalSpy add(account(), &AccountPageFacade::account_add_this_computer);

  account()->set_account_busy(true);
  settle();
  EXPECT_DOUBLE_EQ(item("add_this_computer_layer")->opacity(), 0.45);
  EXPECT_FALSE(item("add_this_computer_face")->isEnabled());
  click(button);
  click(button);
  EXPECT_EQ(add.count(), 0);

  account()->set_account_busy(false);
  settle();
  EXPECT_DOUBLE_EQ(item("add_this_computer_layer")->opacity(), 1.0);
  // A count of 1 here also proves that the two clicks made while busy were dropped and not kept
  // for later.
  click(button);
  EXPECT_EQ(add.count(), 1);
  account()->set_account_add_shown(false);
  settle();
  // The button leaves the tree once it is not offered, so the pointer taken above must not be used
  // from here on.
  EXPECT_EQ(find("add_this_computer_button"), nullptr);
}

// Clicks go through click_placed() because opening and closing the step changes which controls the
// row holds and where they lie.
TEST_F(AccountSectionTest, DeleteNeedsAPasswordAndFiresOnce) {
  show_section();
  sign_in_with_devices(1);
  QSignalSpy deleted(account(), &AccountPageFacade::account_delete);
  click_placed("delete_account_button");
  settle();
  EXPECT_TRUE(section()->property("confirming_delete").toBool());
  click_placed("delete_confirm_button");
  EXPECT_EQ(deleted.count(), 0);  // empty password: inert

  section()->setProperty("delete_password", "secret");
  settle();
  click_placed("delete_confirm_button");
  settle();
  ASSERT_EQ(deleted.count(), 1);
  EXPECT_EQ(deleted[0][0].toString(), "secret");
  // Sending empties the field, so another request needs the password typed again.
  EXPECT_EQ(section()->property("delete_password").toString(), "");
  // The step waits for the answer, inert while the request runs.
  EXPECT_TRUE(section()->property("confirming_delete").toBool());
  account()->set_account_busy(true);
  // A filled field leaves the busy flag as the one thing that can hold the click back.
  section()->setProperty("delete_password", "secret2");
  settle();
  click_placed("delete_confirm_button");
  EXPECT_EQ(deleted.count(), 1);
  // A wrong password: said under the panel, the field still there for the next.
  account()->set_account_busy(false);
  account()->set_account_error("Неверный пароль.");
  section()->setProperty("delete_password", "");
  settle();
  EXPECT_TRUE(item("panel_error")->isVisible());
  EXPECT_TRUE(item("delete_password_field")->isVisible());
  EXPECT_FALSE(item("delete_account_button")->isVisible());
  section()->setProperty("delete_password", "right");
  settle();
  click_placed("delete_confirm_button");
  ASSERT_EQ(deleted.count(), 2);
  EXPECT_EQ(deleted[1][0].toString(), "right");

  click_placed("delete_cancel_button");
  settle();
  EXPECT_FALSE(section()->property("confirming_delete").toBool());
  click_placed("delete_account_button");
  settle();
  click_placed("delete_confirm_button");
  EXPECT_EQ(deleted.count(), 2);  // the reopened step starts empty

  // The account gone, the next one's panel starts at "Удалить аккаунт".
  account()->set_account_signed_in(false);
  settle();
  sign_in_with_devices(1);
  EXPECT_FALSE(section()->property("confirming_delete").toBool());
  EXPECT_TRUE(item("delete_account_button")->isVisible());
}

// A deleted account's line is a plain notice under the form, not an error.
TEST_F(AccountSectionTest, TheDeletedAccountsLineIsANoticeNotAnError) {
  show_section();
  account()->set_account_notice("Аккаунт удалён. Адресная книга осталась на этом компьютере.");
  settle();
  EXPECT_TRUE(item("sign_in_notice")->isVisible());
  EXPECT_FALSE(item("sign_in_error")->isVisible());
  // Both lines exist even while hidden, which is why their colours can be compared in one state.
  EXPECT_NE(item("sign_in_notice")->property("color"), item("sign_in_error")->property("color"));
  save_shot("account_deleted", grab());
  account()->set_account_notice("");
  account()->set_account_error("Неверный адрес почты.");
  settle();
  EXPECT_FALSE(item("sign_in_notice")->isVisible());
  EXPECT_TRUE(item("sign_in_error")->isVisible());
}

// The pictures build on each other: the busy one still shows the error and the short password, and
// the form's error and busy flag are cleared before the panel is taken. Moving a step changes the
// later pictures.
TEST_F(AccountSectionTest, Screenshots) {
  show_section();
  const QImage sign_in = grab();
  click(item("new_account_tab"));
  section()->setProperty("email", "ira@example.org");
  section()->setProperty("password", "short");
  account()->set_account_error("Неверный e-mail или пароль");
  settle();
  const QImage error = grab();
  account()->set_account_busy(true);
  settle();
  const QImage busy = grab();
  save_shot("account_form", montage({{"вход", sign_in}, {"ошибка", error}, {"занят", busy}}));

  account()->set_account_busy(false);
  account()->set_account_error("");
  account()->set_account_device_id("482 913 053");
  account()->set_account_this_computer_text("Этот компьютер не в списке ваших устройств");
  account()->set_account_add_shown(true);
  sign_in_with_devices(0);
  const QImage unlisted = grab();
  account()->set_account_add_shown(false);
  account()->set_account_this_computer_text("Этот компьютер в списке ваших устройств");
  account()->set_account_status_text("Адресная книга синхронизирована · записей: 12");
  // Three rows, the most the helper can make, replace the empty list.
  sign_in_with_devices(3);
  const QImage devices = grab();
  click(item("delete_account_button"));
  settle();
  save_shot("account_panel", montage({{"не в списке", unlisted}, {"устройства", devices}, {"удаление", grab()}}));
}
