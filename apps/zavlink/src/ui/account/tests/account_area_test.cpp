// The account section's controller over fake server operations that the
// test answers by hand: sync serialisation, the delayed sync, session
// expiry, offline sign-out, the one automatic link, device IDs sent, the
// login kept on disk across starts, the devices fetched on a contact change.
#include "ui/account/account_area.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "model/address_book.hpp"
#include "zavc/account/client.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/account_page.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::account_ui;

namespace {

struct FakeOps final : AccountOps {
  struct LoginCall {
    std::string email;
    bool create;
    std::optional<sign::DeviceId> id;
    Done<Login> done;
  };
  std::vector<LoginCall> logins;
  std::vector<Done<account::Me>> fetches;
  std::vector<std::pair<sign::DeviceId, Done<void>>> links;
  std::vector<std::pair<std::string, Done<void>>> unlinks;
  std::vector<std::pair<std::string, Done<void>>> deletes;
  std::vector<Done<void>> logouts;
  std::vector<Done<std::size_t>> syncs;

  void login(std::string email, account::SecretText, bool create, std::optional<sign::DeviceId> id,
             Done<Login> done) override {
    logins.push_back({std::move(email), create, id, std::move(done)});
  }
  void fetch_me(std::string, Done<account::Me> done) override { fetches.push_back(std::move(done)); }
  void link(std::string, std::uint64_t, sign::DeviceId id, Done<void> done) override {
    links.emplace_back(id, std::move(done));
  }
  void unlink(std::string, std::string id, Done<void> done) override { unlinks.emplace_back(id, std::move(done)); }
  void delete_account(std::string, account::SecretText pw, Done<void> done) override {
    deletes.emplace_back(pw.str(), std::move(done));
  }
  void logout(std::string, Done<void> done) override { logouts.push_back(std::move(done)); }
  void sync_book(account::Saved, Done<std::size_t> done) override { syncs.push_back(std::move(done)); }
};

sign::DeviceId valid_id(std::uint32_t first8) {
  return *sign::device_id::check(first8 * 10u + sign::device_id::damm_digit(first8));
}

account::Saved saved_login() {
  account::Saved s;
  s.email = "me@example.org";
  s.token = "token";
  s.account_id = 7;
  s.book_key = std::string(64, '1');
  return s;
}

account::Me me_with(std::vector<std::string> ids) {
  account::Me me;
  me.email = "me@example.org";
  for (auto& id : ids) me.devices.push_back({.id = id});
  return me;
}

Error unauthorised() { return account::ApiError{401, "нет входа"}.to_error(); }

struct AccountFixture : ::testing::Test {
  test::TempDir dir;
  std::shared_ptr<FakeOps> ops = std::make_shared<FakeOps>();
  ui::AccountPageFacade page;
  std::optional<sign::DeviceId> id;
  std::shared_ptr<AccountArea> area;

  void SetUp() override { ui::test::ensure_gui(); }

  // `on`: another page, as a fresh start of the program would have.
  void make(bool signed_in, bool with_ops = true, ui::AccountPageFacade* on = nullptr) {
    if (signed_in) {
      ASSERT_TRUE(account::store_saved(saved_login(), dir / "account.json"));
    }
    AccountDeps deps;
    if (with_ops) deps.ops = ops;
    deps.own_id = [this] { return id; };
    deps.today = [] { return std::int64_t{20000}; };
    deps.tick_ms = 1;
    deps.book_delay_ms = 20;
    deps.link_wait_ms = 1;
    area = std::make_shared<AccountArea>(std::move(deps));
    area->attach(on ? on : &page, nullptr, dir.path());
  }

  // Runs the event loop until every timer started so far that is due within
  // `ms` has fired: a later single-shot comes after them.
  void run_timers(int ms) {
    bool passed = false;
    QTimer::singleShot(ms, [&] { passed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return passed; }, 10000));
  }
};

}  // namespace

TEST_F(AccountFixture, QuickEditsGiveOneSyncAndSyncsNeverOverlap) {
  make(true);
  area->schedule_book_sync();
  area->schedule_book_sync();
  area->schedule_book_sync();
  EXPECT_TRUE(ops->syncs.empty());
  run_timers(60);
  ASSERT_EQ(ops->syncs.size(), 1u);
  EXPECT_EQ(page.account_status_text(), "Книга синхронизируется…");

  // Asked twice while running: one more after it, no more.
  area->sync_book_now();
  page.account_sync_contacts();
  EXPECT_EQ(ops->syncs.size(), 1u);
  ops->syncs[0](std::size_t{3});
  ASSERT_EQ(ops->syncs.size(), 2u);
  ops->syncs[1](std::size_t{4});
  EXPECT_EQ(ops->syncs.size(), 2u);
  EXPECT_EQ(page.account_status_text(), "Адресная книга синхронизирована · записей: 4");
}

TEST_F(AccountFixture, SignedOutSyncAndActionsDoNothing) {
  make(false);
  area->sync_book_now();
  area->schedule_book_sync();
  page.account_sign_out();
  page.account_delete("x");
  page.account_remove_device("482 913 053");
  id = valid_id(48291305);
  page.account_add_this_computer();
  run_timers(40);
  EXPECT_TRUE(ops->syncs.empty() && ops->logouts.empty() && ops->deletes.empty() && ops->unlinks.empty() &&
              ops->links.empty());
  EXPECT_FALSE(page.account_busy());
  EXPECT_EQ(page.account_status_text(), "");
}

TEST_F(AccountFixture, ExpiredSessionForgetsTheLogin) {
  make(true);
  EXPECT_TRUE(page.account_signed_in());
  // The start-up tick fetches once the ID is known, then syncs.
  id = valid_id(48291305);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ops->fetches.empty(); }, 10000));
  ops->fetches[0](std::unexpected(unauthorised()));
  EXPECT_FALSE(page.account_signed_in());
  EXPECT_EQ(page.account_error(), QString::fromUtf8(k_session_expired));
  EXPECT_FALSE(std::filesystem::exists(dir / "account.json"));
  EXPECT_TRUE(ops->syncs.empty());

  // A 401 from the book: forgotten too, and the status line stays empty.
  ASSERT_TRUE(account::store_saved(saved_login(), dir / "account.json"));
  ops->fetches.clear();
  make(true);
  area->sync_book_now();
  ASSERT_EQ(ops->syncs.size(), 1u);
  ops->syncs[0](std::unexpected(unauthorised()));
  EXPECT_FALSE(page.account_signed_in());
  EXPECT_EQ(page.account_status_text(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "account.json"));
}

TEST_F(AccountFixture, SignOutWithTheServerUnreachableStillSignsOut) {
  make(true);
  page.account_sign_out();
  EXPECT_FALSE(page.account_busy());  // sign-out never marks busy
  ASSERT_EQ(ops->logouts.size(), 1u);
  ops->logouts[0](std::unexpected(Error("сервер аккаунтов недоступен")));
  EXPECT_FALSE(page.account_signed_in());
  EXPECT_EQ(page.account_email(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "account.json"));
}

TEST_F(AccountFixture, SignInWithoutAnIdLinksThisComputerOnceLater) {
  make(false);
  page.account_sign_in("me@example.org", "secret");
  EXPECT_TRUE(page.account_busy());
  ASSERT_EQ(ops->logins.size(), 1u);
  EXPECT_FALSE(ops->logins[0].create);
  EXPECT_FALSE(ops->logins[0].id.has_value());
  ops->logins[0].done(Login{saved_login(), me_with({})});
  EXPECT_TRUE(page.account_signed_in());
  EXPECT_FALSE(page.account_busy());
  EXPECT_EQ(ops->syncs.size(), 1u);

  // The fetch 5 s later: the ID is still unknown, nothing is linked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ops->fetches.size() == 1; }, 10000));
  ops->fetches[0](me_with({}));
  EXPECT_TRUE(ops->links.empty());

  // The ID arrives; the start-up tick fetches again: linked once.
  id = valid_id(48291305);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ops->fetches.size() == 2; }, 10000));
  ops->fetches[1](me_with({"111-111-111"}));
  ASSERT_EQ(ops->links.size(), 1u);
  EXPECT_EQ(ops->links[0].first, *id);
  EXPECT_TRUE(page.account_busy());
  ops->links[0].second({});
  EXPECT_FALSE(page.account_busy());
  ASSERT_EQ(ops->fetches.size(), 3u);
  ops->fetches[2](me_with({"111-111-111"}));  // still missing: no second link
  EXPECT_EQ(ops->links.size(), 1u);
}

TEST_F(AccountFixture, SignInWithTheIdKnownAndListedLinksNothing) {
  id = valid_id(48291305);
  make(false);
  page.account_register("me@example.org", "0123456789");
  ASSERT_EQ(ops->logins.size(), 1u);
  EXPECT_TRUE(ops->logins[0].create);
  EXPECT_EQ(ops->logins[0].id, id);
  ops->logins[0].done(Login{saved_login(), me_with({sign::device_id::fmt(*id)})});
  EXPECT_TRUE(page.account_device_listed());
  ASSERT_EQ(page.device_rows().size(), 1);
  EXPECT_TRUE(page.device_rows().rows()[0].this_computer);
  run_timers(20);
  EXPECT_TRUE(ops->links.empty());
}

TEST_F(AccountFixture, DeviceActionsSendCanonicalIdsAndReportErrors) {
  make(true);
  const std::string canonical = sign::device_id::fmt(valid_id(48291305));
  QString spaced = QString::fromStdString(canonical).replace('-', ' ');
  page.account_remove_device(spaced);
  ASSERT_EQ(ops->unlinks.size(), 1u);
  ops->unlinks[0].second({});
  page.account_remove_device("abc");
  ASSERT_EQ(ops->unlinks.size(), 2u);
  EXPECT_EQ(ops->unlinks[0].first, canonical);
  EXPECT_EQ(ops->unlinks[1].first, "abc");
  ops->unlinks[1].second(std::unexpected(Error("устройство не найдено")));
  EXPECT_FALSE(page.account_busy());
  EXPECT_EQ(page.account_error(), "Устройство не найдено.") << "the server's words as a sentence";

  // Deleting with an empty password still asks the server; a failure keeps the login.
  page.account_delete("");
  ASSERT_EQ(ops->deletes.size(), 1u);
  EXPECT_EQ(ops->deletes[0].first, "");
  ops->deletes[0].second(std::unexpected(Error("неверный пароль")));
  EXPECT_TRUE(page.account_signed_in());
  page.account_delete("pw");
  ops->deletes[1].second({});
  EXPECT_FALSE(page.account_signed_in());
  EXPECT_FALSE(std::filesystem::exists(dir / "account.json"));
  EXPECT_EQ(page.account_notice(), QString::fromUtf8(k_account_deleted)) << "a plain line, not an error";
  EXPECT_EQ(page.account_error(), "");
  page.account_form_edited();
  EXPECT_EQ(page.account_notice(), "");
}

// One request of the section at a time: a double click on "Добавить этот
// компьютер" links once, and nothing else goes while it runs.
TEST_F(AccountFixture, OneRequestAtATime) {
  id = valid_id(48291305);
  make(true);
  page.account_add_this_computer();
  page.account_add_this_computer();
  ASSERT_EQ(ops->links.size(), 1u);
  EXPECT_TRUE(page.account_busy());
  page.account_remove_device("111-111-111");
  page.account_delete("pw");
  EXPECT_TRUE(ops->unlinks.empty());
  EXPECT_TRUE(ops->deletes.empty());
  ops->links[0].second(std::unexpected(Error("сервер аккаунтов недоступен")));
  EXPECT_FALSE(page.account_busy());
  page.account_add_this_computer();
  EXPECT_EQ(ops->links.size(), 2u) << "the next click after the answer goes";
}

TEST_F(AccountFixture, WithoutAnAccountServerSignInSaysSo) {
  make(false, false);
  page.account_sign_in("me@example.org", "secret");
  EXPECT_FALSE(page.account_busy());
  EXPECT_EQ(page.account_error(), QString::fromUtf8(k_no_accounts));
  // Editing the form takes back an error about the old input.
  page.account_form_edited();
  EXPECT_EQ(page.account_error(), QString());
}

struct LogCapture {
  std::string text;
  LogCapture() { log::install_for_tests(*log::Filter::parse("info"), false, &text); }
  ~LogCapture() { log::uninstall_for_tests(); }
};

TEST_F(AccountFixture, SignInIsKeptForTheNextStartUntilSignOut) {
  LogCapture logged;
  id = valid_id(48291305);
  make(false);
  page.account_register("me@example.org", "0123456789");
  ASSERT_EQ(ops->logins.size(), 1u);
  ops->logins[0].done(Login{saved_login(), me_with({sign::device_id::fmt(*id)})});
  const auto file = dir / "account.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(account::load_saved(file), saved_login());
  EXPECT_NE(logged.text.find("вход в аккаунт email=me@example.org devices=1 create=true"), std::string::npos)
      << logged.text;

  // The next start: signed in from the file; once the ID is known the
  // devices are fetched and the book synchronised.
  ui::AccountPageFacade next;
  make(false, true, &next);
  EXPECT_TRUE(next.account_signed_in());
  EXPECT_EQ(next.account_email(), "me@example.org");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ops->fetches.empty(); }, 10000));
  ops->fetches[0](me_with({sign::device_id::fmt(*id)}));
  ASSERT_EQ(ops->syncs.size(), 2u);  // the sign-in's and the start's

  // Signed out: the file is gone and the start after it is signed out.
  next.account_sign_out();
  ASSERT_EQ(ops->logouts.size(), 1u);
  ops->logouts[0]({});
  EXPECT_FALSE(std::filesystem::exists(file));
  ui::AccountPageFacade third;
  make(false, true, &third);
  EXPECT_FALSE(third.account_signed_in());
}

// A server address the account client refuses: the run goes on without
// accounts, and the log says why.
TEST_F(AccountFixture, AnAddressTheClientRefusesLeavesTheRunWithoutAccounts) {
  LogCapture logged;
  ::setenv("ZAVC_SERVER_URL", "http://example.org", 1);
  area::Context context;
  auto window = ui::MainWindow::create();
  ASSERT_TRUE(window) << window.error().full();
  context.main_window = *window;
  context.data_dir = dir.path();
  AccountDeps deps;
  deps.own_id = [] { return std::optional<sign::DeviceId>(); };
  deps.background = [](std::function<void()> job) {
    job();
    return true;
  };
  auto run = std::make_shared<AccountArea>(std::move(deps));
  area::NetworkHooks hooks;
  const auto started = run->start(context, hooks);
  ::unsetenv("ZAVC_SERVER_URL");
  ASSERT_TRUE(started) << started.error().full();
  EXPECT_NE(logged.text.find("WARN клиент аккаунтов не создан error=адрес сервера аккаунтов должен начинаться с "
                             "https://"),
            std::string::npos)
      << logged.text;
  ui::AccountPageFacade& section = *context.main_window->account();
  section.account_sign_in("me@example.org", "secret");
  EXPECT_EQ(section.account_error(), QString::fromUtf8(k_no_accounts));
  run->shutdown();
}

TEST_F(AccountFixture, ALoginThatCannotBeWrittenIsUsedForThisRunOnly) {
  LogCapture logged;
  make(false);
  // A folder in the file's place: the write fails.
  std::filesystem::create_directories(dir / "account.json" / "x");
  page.account_sign_in("me@example.org", "secret");
  ASSERT_EQ(ops->logins.size(), 1u);
  ops->logins[0].done(Login{saved_login(), me_with({})});
  EXPECT_TRUE(page.account_signed_in());
  EXPECT_FALSE(page.account_busy());
  EXPECT_EQ(ops->syncs.size(), 1u);
  EXPECT_NE(logged.text.find("WARN вход не сохранён на диске error="), std::string::npos) << logged.text;
  EXPECT_NE(logged.text.find("вход в аккаунт email=me@example.org devices=0 create=false"), std::string::npos)
      << logged.text;
}

// A contact change fetches the account's devices again and starts no sync
// itself: a local edit syncs once, 1.5 s later, and that sync's merge,
// which changes the book again, starts no further one.
TEST_F(AccountFixture, AContactChangeFetchesTheDevicesAndNeverStartsASync) {
  ASSERT_TRUE(account::store_saved(saved_login(), dir / "account.json"));
  core::Runtime pool(1);
  area::Context context;
  context.main_window = ui::MainWindow::create_detached();
  context.data_dir = dir.path();
  // Ends before the window goes: a detached window is deleted at once then.
  ui::LoopScope loop;
  auto book = model::AddressBook::on_pool(dir.path(), pool.executor());
  QSignalSpy changes(book.get(), &model::AddressBook::changed);
  context.book = book;
  AccountDeps deps;
  deps.ops = ops;
  deps.own_id = [] { return std::optional<sign::DeviceId>(); };  // the start-up tick fetches nothing
  deps.background = [](std::function<void()> job) {
    job();
    return true;
  };
  deps.book_delay_ms = 20;
  auto run = std::make_shared<AccountArea>(std::move(deps));
  area::NetworkHooks hooks;
  ASSERT_TRUE(run->start(context, hooks));
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() == 1; }, 10000));
  EXPECT_TRUE(ops->fetches.empty()) << "the book's first read is no change";

  book->upsert("482-913-053", "Анна", 100);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ops->fetches.empty(); }, 10000));
  EXPECT_TRUE(ops->syncs.empty());
  run_timers(60);
  ASSERT_EQ(ops->syncs.size(), 1u) << "the edit's own sync";
  ops->fetches[0](me_with({}));
  EXPECT_EQ(ops->syncs.size(), 1u);

  // The account's merge written into the book: the devices again, no sync.
  auto merged = book->snapshot()->book;
  merged.items.push_back({"111-111-111", "Офис", 200, 200});
  book->replace(book->snapshot()->version, merged);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ops->fetches.size() == 2; }, 10000));
  ops->syncs[0](std::size_t{2});
  ops->fetches[1](me_with({}));
  run_timers(60);
  EXPECT_EQ(ops->syncs.size(), 1u);
  EXPECT_EQ(ops->fetches.size(), 2u);
  run->shutdown();
  EXPECT_TRUE(book->flush());
}
