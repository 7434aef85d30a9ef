// The windowed program in-process against a local service server with its
// account API: signed in through the profile page's form, the program quit
// and started again over the same home is still signed in, and its start-up
// sync brings back the address book from the account.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <cstdlib>
#include <filesystem>

#include "app/areas.hpp"
#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "gui/run.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/account_page.hpp"
#include "zavc/ui/contacts_page.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using ui::states::Page;
using window_test::pump_until;
using namespace std::chrono_literals;

class AccountRestartEndToEnd : public e2e::EndToEnd {
 protected:
  AccountRestartEndToEnd() : EndToEnd({.ca_out = true}) {}

  QQuickItem* shown(const char* name) {
    return window_test::shown_item(app_->window().window().contentItem(), QString::fromLatin1(name), 10s);
  }

  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    window_test::click_item(app_->window().window(), item);
  }

  // The form's tab, the password typed, the button pressed; waits for the answer.
  void submit(const char* tab, const QString& password) {
    // A click while the page still moves into place can miss: the tab is
    // clicked until the form is in its mode.
    QQuickItem* t = shown(tab);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(pump_until(
        [&] {
          if (!t->property("active").toBool()) window_test::click_item(app_->window().window(), t);
          return t->property("active").toBool();
        },
        10s))
        << tab;
    shown("email_field")->setProperty("text", QStringLiteral("alice@example.com"));
    shown("password_field")->setProperty("text", password);
    click(shown("submit_button"));
    ui::AccountPageFacade& account = *app_->window().account();
    ASSERT_TRUE(pump_until([&] { return account.account_signed_in() && !account.account_busy(); }, 60s))
        << account.account_error().toStdString();
  }
};

TEST_F(AccountRestartEndToEnd, SignedInAfterARestartAndTheBookSynced) {
  const fs::path home = dir_.path() / "home";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("COMPUTERNAME", "home", 1);
  for (const char* name : {"ZAVC_SERVER_KEY", "ZAVC_SERVER_ADDR", "ZAVC_SERVER_URL", "ZAVC_SERVER_CA"}) {
    if (const std::string v = server_->value(name); !v.empty()) {
      ::setenv(name, v.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  const fs::path data = home / ".local/share/Zavlink";
  const fs::path login = data / "account.json";
  const QString password = QStringLiteral("Пароль для книги");

  ui::LoopScope loop;
  ASSERT_EQ(window_test::start_program(app_, {1280, 1600}), "");
  app_->window().select_page(Page::Profile);
  // The account is made, left, then signed in to with the "Вход" tab.
  submit("new_account_tab", password);
  click(shown("sign_out_button"));
  ASSERT_TRUE(pump_until([&] { return !app_->window().account()->account_signed_in(); }, 30s));
  // The saved login is written and removed by a job off the UI thread.
  EXPECT_TRUE(pump_until([&] { return !fs::exists(login); }, 10s));
  submit("sign_in_tab", password);
  ASSERT_TRUE(pump_until([&] { return fs::exists(login); }, 10s));
  EXPECT_EQ(fs::status(login).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  Q_EMIT app_->window().new_contact_dialog()->add_contact(QStringLiteral("100-004-005"), QStringLiteral("Ноутбук"));
  ASSERT_TRUE(pump_until(
      [&] { return app_->window().account()->account_status_text().contains(QStringLiteral("записей: 1")); }, 30s))
      << app_->window().account()->account_status_text().toStdString();

  // Quit; the book is lost on this computer; start again.
  window_test::drop_program(app_);
  fs::remove(data / "book.txt");
  ASSERT_EQ(window_test::start_program(app_, {1280, 1600}), "");
  ui::MainWindow& w = app_->window();
  EXPECT_TRUE(w.account()->account_signed_in());
  EXPECT_EQ(w.account()->account_email(), QStringLiteral("alice@example.com"));
  EXPECT_TRUE(
      pump_until([&] { return w.account()->account_status_text().contains(QStringLiteral("записей: 1")); }, 60s))
      << w.account()->account_status_text().toStdString();
  // The synced book reaches the disk through the book's writer on the pool.
  std::vector<messenger::lists::BookItem> book;
  EXPECT_TRUE(pump_until([&] { return (book = messenger::lists::load_book(data)).size() == 1; }, 10s));
  ASSERT_EQ(book.size(), 1u);
  EXPECT_EQ(book[0].name, "Ноутбук");
  EXPECT_TRUE(pump_until([&] { return w.contacts()->contacts().size() == 1; }, 10s));
  EXPECT_TRUE(w.account()->account_device_listed());
  // The device list names the platform this computer runs.
  bool named = false;
  for (const auto& row : w.account()->device_rows().rows())
    if (row.this_computer) named = row.status_text.startsWith(QStringLiteral("Linux"));
  EXPECT_TRUE(named) << "this computer's row does not say Linux";
}

}  // namespace
}  // namespace zavc::gui
