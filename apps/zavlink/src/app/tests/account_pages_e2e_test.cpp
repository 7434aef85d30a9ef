// The windowed program in-process against a local service server with its
// account API, and console viewers as processes: an account registered from
// the profile page's form, the book synchronised after a contact is added,
// sign-out; a viewer trusted in the request window showing on the open
// trusted page, its trust removed there (the next request asks again), its
// ended session on the history page as incoming; a file a viewer sent
// listed on the file page that was open while it arrived.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>

#include "app/areas.hpp"
#include "app/tests/e2e_fixture.hpp"
#include "app/tests/window_items.hpp"
#include "console/tests/pty_process.hpp"
#include "gui/run.hpp"
#include "zavc/account/trust.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/history_page.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/question_facades.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::gui {
namespace {

namespace fs = std::filesystem;
using console::testing::PtyProcess;
using ui::states::Page;
using namespace std::chrono_literals;

const std::regex k_prompt(R"(\] ID, адрес или код \(Enter — ждать, «помощь» — команды\): )");
const QString k_request_window_title = QStringLiteral("Zavlink — запрос на подключение");
const QString k_files_title = QStringLiteral("Zavlink — входящие файлы");

using window_test::pump_until;

// The facade of the shown question window titled `title`, when there is one.
template <class Facade>
Facade* question(const QString& title) {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    auto* qw = qobject_cast<QQuickWindow*>(w);
    if (!qw || !qw->isVisible() || qw->title() != title) continue;
    if (auto* f = qobject_cast<Facade*>(qw->property("facade").value<QObject*>())) return f;
  }
  return nullptr;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

class AccountPagesEndToEnd : public e2e::EndToEnd {
 protected:
  AccountPagesEndToEnd() : EndToEnd({.ca_out = true}) {}

  std::map<std::string, std::optional<std::string>> server_vars() const {
    std::map<std::string, std::optional<std::string>> vars;
    for (const char* name : {"ZAVC_SERVER_KEY", "ZAVC_SERVER_ADDR", "ZAVC_SERVER_URL", "ZAVC_SERVER_CA"}) {
      vars[name] = server_->value(name);
    }
    return vars;
  }

  std::unique_ptr<PtyProcess> console_viewer(const std::string& name,
                                             std::map<std::string, std::optional<std::string>> extra = {}) {
    auto env = console::testing::zavlink_env(dir_.path() / name, name, "info");
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent";
    for (auto& [k, v] : server_vars()) env[k] = v;
    for (auto& [k, v] : extra) env[k] = v;
    auto p = std::make_unique<PtyProcess>(
        std::vector<std::string>{zavc::test::binary_path(ZAVLINK_BINARY).string(), "--console", "--no-lan"}, env);
    EXPECT_TRUE(p->wait_for(k_prompt, 30s)) << p->output();
    return p;
  }

  // An item of the main window by its object name, once it is shown.
  QQuickItem* shown(const char* name) {
    return window_test::shown_item(app_->window().window().contentItem(), QString::fromLatin1(name), 10s);
  }

  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    window_test::click_item(app_->window().window(), item);
  }

  void shot(const QString& name) {
    QCoreApplication::processEvents();
    ui::test::save_shot(name, app_->window().window().grabWindow());
  }
};

TEST_F(AccountPagesEndToEnd, AccountTrustedAndFilePages) {
  const fs::path home = dir_.path() / "host";
  fs::create_directories(home);
  set_env("HOME", home.string());
  set_env("XDG_DATA_HOME", std::nullopt);
  set_env("XDG_CONFIG_HOME", std::nullopt);
  set_env("COMPUTERNAME", "host");
  for (auto& [k, v] : server_vars()) set_env(k, v);
  const fs::path data = home / ".local/share/Zavlink";

  ui::LoopScope loop;
  // Every part of a page on the screen, no scrolling.
  ASSERT_EQ(window_test::start_program(app_, {1280, 2400}), "");
  ui::MainWindow& w = app_->window();
  QString host_id = w.device_id_text();
  host_id.replace(' ', '-');

  // ---- Account: registered through the form, then the panel ----
  ui::AccountPageFacade& account = *w.account();
  w.select_page(Page::Profile);
  click(shown("new_account_tab"));
  shown("email_field")->setProperty("text", QStringLiteral("alice@example.com"));
  shown("password_field")->setProperty("text", QStringLiteral("Пароль для книги"));
  click(shown("submit_button"));
  ASSERT_TRUE(pump_until([&] { return account.account_signed_in() && !account.account_busy(); }, 60s))
      << account.account_error().toStdString();
  EXPECT_EQ(account.account_email(), QStringLiteral("alice@example.com"));
  EXPECT_TRUE(pump_until([&] { return account.account_device_listed(); }, 30s));
  QQuickItem* mark = shown("this_computer_mark");
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->property("text").toString(), QStringLiteral("· этот компьютер"));
  EXPECT_TRUE(w.contacts()->account_signed_in());  // the contacts page hears of it
  shot(QStringLiteral("e2e-account-panel"));

  // A contact added: the book is synchronised shortly after, by itself.
  Q_EMIT w.new_contact_dialog()->add_contact(QStringLiteral("100-004-005"), QStringLiteral("Ноутбук"));
  EXPECT_TRUE(pump_until([&] { return account.account_status_text().contains(QStringLiteral("записей: 1")); }, 30s))
      << account.account_status_text().toStdString();

  // Sign-out: the form again, the e-mail still typed in.
  click(shown("sign_out_button"));
  ASSERT_TRUE(pump_until([&] { return !account.account_signed_in(); }, 30s));
  EXPECT_FALSE(fs::exists(data / "account.json"));
  QQuickItem* email = shown("email_field");
  ASSERT_NE(email, nullptr);
  EXPECT_EQ(email->property("text").toString(), QStringLiteral("alice@example.com"));
  EXPECT_FALSE(w.contacts()->account_signed_in());

  // ---- Trusted devices: trusted in the request window, shown at once ----
  w.select_page(Page::Trusted);
  ASSERT_NE(shown("trusted_empty"), nullptr);
  auto viewer = console_viewer("viewer", {{"ZAVC_FRAMES", "3"}});
  viewer->type(host_id.toStdString() + "\n");
  ui::RequestWindowFacade* request = nullptr;
  ASSERT_TRUE(
      pump_until([&] { return (request = question<ui::RequestWindowFacade>(k_request_window_title)) != nullptr; }, 60s))
      << viewer->output();
  request->set_trust_device(true);
  Q_EMIT request->accept();
  ASSERT_TRUE(pump_until([&] { return w.trusted()->trusted_rows().size() == 1; }, 30s));
  const ui::TrustedDeviceItem row = w.trusted()->trusted_rows().rows()[0];
  EXPECT_EQ(row.name, QStringLiteral("viewer"));
  EXPECT_TRUE(row.allow_control);
  EXPECT_TRUE(viewer->wait_for(std::regex(R"(получено кадров: 3)"), 60s)) << viewer->output();
  EXPECT_TRUE(viewer->wait_for_text("  Отключено.", 20s)) << viewer->output();
  shot(QStringLiteral("e2e-trusted-page"));

  // ---- History: the viewer's session, ended, listed as incoming ----
  w.select_page(Page::History);
  click(shown("chip_incoming"));
  ui::HistoryPageFacade& history = *w.history();
  EXPECT_TRUE(pump_until(
      [&] {
        const auto& rows = history.rows().rows();
        return history.history_filter() == ui::HistoryFilter::Incoming && rows.size() == 1 && rows[0].incoming &&
               rows[0].peer_name == QStringLiteral("viewer");
      },
      30s))
      << history.rows().size();
  shot(QStringLiteral("e2e-history-incoming"));
  w.select_page(Page::Trusted);

  // "Убрать доверие", "Убрать": the signed list without it.
  auto host_key = net::identity::load_or_create(data / "device.key");
  auto viewer_key = net::identity::load_or_create(dir_.path() / "viewer/.local/share/Zavlink/device.key");
  ASSERT_TRUE(host_key && viewer_key);
  EXPECT_EQ(row.key_hex.toStdString(), hex::encode(viewer_key->public_key()));
  QQuickItem* card = shown("remove_trust_button");
  click(card);
  click(shown("confirm_remove_button"));
  ASSERT_TRUE(pump_until([&] { return w.trusted()->trusted_rows().size() == 0; }, 30s));
  const fs::path trusted = data / "trusted.txt";
  ASSERT_TRUE(fs::exists(trusted));
  const fs::path copy = dir_.path() / "trusted-copy.txt";
  fs::copy_file(trusted, copy, fs::copy_options::overwrite_existing);
  EXPECT_TRUE(zavc::account::trust::load_trusted_devices(copy, *host_key).empty());

  // Asked again the next time; refused here.
  const std::size_t from = viewer->size();
  viewer->type(host_id.toStdString() + "\n");
  ASSERT_TRUE(
      pump_until([&] { return (request = question<ui::RequestWindowFacade>(k_request_window_title)) != nullptr; }, 60s))
      << viewer->output().substr(from);
  Q_EMIT request->decline();
  EXPECT_TRUE(pump_until([&] { return question<ui::RequestWindowFacade>(k_request_window_title) == nullptr; }, 30s));
  EXPECT_TRUE(viewer->wait_for_text("  Не получилось: на хосте отклонили запрос", 30s, from))
      << viewer->output().substr(from);
  quit(*viewer);

  // ---- Files: a sent file on the file page, shown while it arrives ----
  w.select_page(Page::Files);
  const fs::path file = dir_.path() / "отчёт.bin";
  std::ofstream(file, std::ios::binary) << std::string(4096, 'z');
  auto sender = console_viewer("sender", {{"ZAVC_FRAMES", "1000000"}, {"ZAVC_TEST_SEND", file.string()}});
  sender->type(host_id.toStdString() + "\n");
  ASSERT_TRUE(
      pump_until([&] { return (request = question<ui::RequestWindowFacade>(k_request_window_title)) != nullptr; }, 60s))
      << sender->output();
  request->set_allow_files(true);
  Q_EMIT request->accept();
  ui::IncomingFilesFacade* incoming = nullptr;
  ASSERT_TRUE(pump_until([&] { return (incoming = question<ui::IncomingFilesFacade>(k_files_title)) != nullptr; }, 60s))
      << sender->output();
  Q_EMIT incoming->accept();
  ASSERT_TRUE(sender->wait_for_text("[файлы] сохранено 1 из 1, ошибок 0", 60s)) << sender->output();
  ASSERT_EQ(w.current_page(), Page::Files);
  EXPECT_TRUE(pump_until(
      [&] {
        const auto& rows = w.files()->received_rows().rows();
        return rows.size() == 1 && rows[0].name == QStringLiteral("отчёт.bin");
      },
      30s));
  shot(QStringLiteral("e2e-file-page"));
  quit(*sender);
}

}  // namespace
}  // namespace zavc::gui
