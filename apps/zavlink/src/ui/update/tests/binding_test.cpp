// The update actions on the real main window with faked site, download and
// installer: the offer, the skip stored in settings.txt, the way from
// "Обновить" to the restart, failures and their retry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "settings/settings.hpp"
#include "area/testing/context.hpp"
#include "area/testing/fakes.hpp"
#include "host/session.hpp"
#include "zavc/net/gate.hpp"
#include "model/settings_model.hpp"
#include "ui/update/site.hpp"
#include "ui/update/update_area.hpp"
#include "zavc/core/fd.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/test_hooks.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"
#include "zavc/update/install.hpp"
#include "zavc/update/settings.hpp"

namespace zavc::ui::update_ui {
namespace {

using namespace std::chrono_literals;
using states::UpdateState;
namespace fs = std::filesystem;

zavc::update::Manifest manifest(std::string version, bool archive = true) {
  zavc::update::Manifest m;
  m.version = std::move(version);
  m.notes = "Исправления";
  if (archive) m.linux_bundle = zavc::update::Asset{"https://x/download/z.zip", std::string(64, 'a'), 10};
  return m;
}

// A newer version whose only archive is the other system's.
zavc::update::Manifest for_the_mac_only(std::string version) {
  auto m = manifest(std::move(version), false);
  m.mac = zavc::update::Asset{"https://x/download/zavlink-mac.zip", std::string(64, 'a'), 10};
  return m;
}

CheckOutcome newer(std::string v) { return {CheckOutcome::Kind::Newer, {}, manifest(std::move(v))}; }

// The site and the installer, as the test answers them.
struct FakeUpdater final : Updater {
  void fetch(std::function<void(CheckOutcome)> done) override { fetches.push_back(std::move(done)); }
  void download(zavc::update::Manifest m, std::function<void(int)> p,
                std::function<void(Result<fs::path>)> done) override {
    downloads.push_back(m.version);
    progress = std::move(p);
    downloaded = std::move(done);
  }
  void install(fs::path archive, std::string version, std::function<void(Result<void>)> done) override {
    installs.push_back(archive);
    install_versions.push_back(std::move(version));
    installed = std::move(done);
  }
  void quit() override { ++quits; }
  void clear_leftovers(std::function<void(std::optional<zavc::update::FailedUpdate>)> done) override {
    if (hold_leftovers) {
      cleared = std::move(done);
    } else {
      done(note);
    }
  }
  bool hold_leftovers = false;
  std::optional<zavc::update::FailedUpdate> note;
  std::function<void(std::optional<zavc::update::FailedUpdate>)> cleared;
  std::vector<std::function<void(CheckOutcome)>> fetches;
  std::vector<std::string> downloads;
  std::function<void(int)> progress;
  std::function<void(Result<fs::path>)> downloaded;
  std::vector<fs::path> installs;
  std::vector<std::string> install_versions;
  std::function<void(Result<void>)> installed;
  int quits = 0;
};

// One host session under way.
std::shared_ptr<host::HostSessions> one_session() {
  auto sessions = host::HostSessions::create();
  host::HostSession::Setup setup;
  setup.rights = host::SessionRights::from_mask(net::gate::k_right_view);
  setup.id = 1;
  sessions->add(host::HostSessionEntry{{}, "Аня", std::make_shared<host::HostSession>(std::move(setup))});
  return sessions;
}

class UpdateBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::test::ensure_gui();
    zavc::settings::Settings file;
    file.presence = 2;
    core::DiskAllowed fixture;
    ASSERT_TRUE(zavc::settings::save_settings(file, dir_.path()));
    window_ = *ui::MainWindow::create();
  }

  void attach(bool has_client = true, bool automatic = true) {
    UpdateDeps d;
    writer_ = area::testing::settings_at(dir_.path());
    d.settings = writer_;
    d.has_client = has_client;
    d.automatic_checks = automatic;
    d.services = services_;
    d.sessions = sessions_;
    d.updater = updater_;
    binding_ = UpdateBinding::attach(window_, std::move(d));
  }
  core::SteadyTime now() const { return services_->manual_clock.now(); }
  // The desktop notices' titles.
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const auto& [title, text] : services_->notices) out.push_back(title);
    return out;
  }

  // The first timed check, answered at once.
  void offer(std::string version) {
    services_->manual_clock.advance(k_first_check_delay);
    binding_->on_time(now());
    ASSERT_EQ(fetches_.size(), 1u);
    fetches_.back()(newer(std::move(version)));
  }

  UpdateDialogFacade& dialog() { return *window_->update_dialog(); }
  std::string text() { return dialog().update_status_text().toStdString(); }

  zavc::test::TempDir dir_;
  std::shared_ptr<model::SettingsModel> writer_;
  std::shared_ptr<ui::MainWindow> window_;
  std::unique_ptr<UpdateBinding> binding_;
  std::shared_ptr<area::testing::ManualServices> services_ = std::make_shared<area::testing::ManualServices>();
  std::shared_ptr<host::HostSessions> sessions_ = one_session();
  std::shared_ptr<FakeUpdater> updater_ = std::make_shared<FakeUpdater>();
  std::vector<std::function<void(CheckOutcome)>>& fetches_ = updater_->fetches;
  std::vector<std::string>& downloads_ = updater_->downloads;
  std::function<void(int)>& progress_ = updater_->progress;
  std::function<void(Result<fs::path>)>& downloaded_ = updater_->downloaded;
  std::vector<fs::path>& installs_ = updater_->installs;
  std::function<void(Result<void>)>& installed_ = updater_->installed;
  int& quits_ = updater_->quits;
  ui::LoopScope loop_;
};

TEST_F(UpdateBindingTest, ATimedOfferOpensTheDialogAndPostponingStoresOnlyTheSkip) {
  attach();
  EXPECT_TRUE(window_->settings()->update_check_enabled());
  EXPECT_EQ(binding_->next_deadline(), now() + k_first_check_delay);
  offer("0.31");
  EXPECT_TRUE(window_->update_dialog_open());
  EXPECT_EQ(dialog().update_state(), UpdateState::Available);
  EXPECT_EQ(dialog().update_version(), "0.31");
  EXPECT_EQ(dialog().update_notes(), "Исправления");
  EXPECT_TRUE(dialog().update_session_active());
  // The test's window was never shown: the offer comes as a notification too.
  EXPECT_EQ(notes(), std::vector<std::string>{"Доступна новая версия Zavlink 0.31"});

  const std::string before = *core::read_file(dir_.path() / "settings.txt");
  Q_EMIT dialog().postpone_update();
  EXPECT_FALSE(window_->update_dialog_open());
  ASSERT_TRUE(writer_->flush());
  EXPECT_EQ(zavc::settings::load_settings(dir_.path()).update_skip, "0.31");
  auto expected = zavc::settings::load_settings(dir_.path());
  expected.update_skip.clear();
  EXPECT_EQ(zavc::settings::format_settings(expected), before);

  // The skipped version, found again, opens nothing.
  services_->manual_clock.advance(binding_->next_deadline() - now());
  binding_->on_time(now());
  ASSERT_EQ(fetches_.size(), 2u);
  fetches_.back()(newer("0.31"));
  EXPECT_FALSE(window_->update_dialog_open());
  EXPECT_EQ(notes().size(), 1u);
}

TEST_F(UpdateBindingTest, UpdatingDownloadsInstallsAndEndsTheRun) {
  attach();
  offer("0.31.2");
  Q_EMIT dialog().start_update();
  EXPECT_EQ(dialog().update_state(), UpdateState::Downloading);
  EXPECT_EQ(text(), "Скачиваю обновление…");
  EXPECT_EQ(downloads_, std::vector<std::string>{"0.31.2"});

  progress_(42);
  EXPECT_DOUBLE_EQ(dialog().update_progress(), 0.42);
  EXPECT_EQ(text(), "Скачиваю обновление… 42 %");
  // A second press and a check while the download runs do nothing.
  Q_EMIT dialog().start_update();
  Q_EMIT window_->settings()->check_updates();
  EXPECT_EQ(downloads_.size(), 1u);
  EXPECT_EQ(fetches_.size(), 1u);

  downloaded_(fs::path("/cache/zavlink-mac-0.31.2.zip"));
  EXPECT_EQ(dialog().update_state(), UpdateState::Installing);
  EXPECT_DOUBLE_EQ(dialog().update_progress(), 1.0);
  EXPECT_EQ(text(), "Устанавливаю — программа перезапустится");
  EXPECT_EQ(installs_, std::vector<fs::path>{"/cache/zavlink-mac-0.31.2.zip"});
  EXPECT_EQ(updater_->install_versions, std::vector<std::string>{"0.31.2"});
  EXPECT_EQ(quits_, 0);
  installed_({});
  EXPECT_EQ(quits_, 1);
}

TEST_F(UpdateBindingTest, AFailedDownloadOrInstallShowsItsErrorAndCanBeRetried) {
  struct Case {
    const char* name;
    bool download_fails;
  };
  for (const Case& c : {Case{"download", true}, Case{"install", false}}) {
    SCOPED_TRACE(c.name);
    fetches_.clear();
    downloads_.clear();
    binding_.reset();
    services_ = std::make_shared<area::testing::ManualServices>();
    attach();
    offer("0.31");
    Q_EMIT dialog().start_update();
    if (c.download_fails) {
      downloaded_(fail(Error("ответ не получен", Error("соединение разорвано"))));
    } else {
      downloaded_(fs::path("/cache/z.zip"));
      installed_(fail(Error("программа запущена не из .app — скачайте новую версию с сайта")));
    }
    EXPECT_EQ(dialog().update_state(), UpdateState::Failed);
    EXPECT_EQ(text(), c.download_fails ? "Не удалось обновить: ответ не получен: соединение разорвано"
                                       : "Не удалось обновить: программа запущена не из .app — скачайте новую "
                                         "версию с сайта");
    EXPECT_FALSE(binding_->checks().downloading());
    Q_EMIT dialog().start_update();  // "Повторить"
    EXPECT_EQ(downloads_.size(), 2u);
    EXPECT_EQ(dialog().update_state(), UpdateState::Downloading);
    EXPECT_EQ(quits_, 0);
  }
}

// What an earlier run left is removed on the pool, not while the window
// waits; a download accepted meanwhile shows as begun and starts once the
// paths it writes to are clear.
TEST_F(UpdateBindingTest, ADownloadWaitsUntilTheLeftoversAreGone) {
  updater_->hold_leftovers = true;
  attach();
  ASSERT_TRUE(updater_->cleared);
  offer("0.31");
  Q_EMIT dialog().start_update();
  EXPECT_EQ(dialog().update_state(), UpdateState::Downloading);
  EXPECT_TRUE(downloads_.empty());
  updater_->cleared(std::nullopt);
  EXPECT_EQ(downloads_, std::vector<std::string>{"0.31"});
}

// A new version that did not run: the kept version's run hears it from the
// note the watcher left, or this run from its own installation. The dialog
// says so with the reason and one button, which closes it; the checks do
// not fetch that version again, and the settings' check asks the site for
// another.
TEST_F(UpdateBindingTest, AVersionThatDidNotRunIsNotFetchedAgain) {
  const Error died(zavc::update::InstallFailure::NewVersionDoesNotRun, zavc::update::k_kept_previous,
                   Error("она упала (Aborted, сигнал 6)"));
  struct Case {
    const char* name;
    bool from_note;
  };
  for (const Case& c : {Case{"the kept version's run", true}, Case{"this run", false}}) {
    SCOPED_TRACE(c.name);
    binding_.reset();
    fetches_.clear();
    downloads_.clear();
    services_ = std::make_shared<area::testing::ManualServices>();
    if (c.from_note) {
      updater_->note = zavc::update::FailedUpdate{"она упала (Aborted, сигнал 6)", "0.31"};
      attach();
      updater_->note.reset();
    } else {
      attach();
      offer("0.31");
      Q_EMIT dialog().start_update();
      downloaded_(fs::path("/cache/z.zip"));
      installed_(fail(died));
    }
    EXPECT_TRUE(window_->update_dialog_open());
    EXPECT_EQ(dialog().update_state(), UpdateState::KeptPrevious);
    EXPECT_EQ(text(), "Не удалось обновить: " + died.full());
    EXPECT_EQ(dialog().update_version(), "0.31");
    const std::size_t fetched = fetches_.size();

    // The timed checks find it again: nothing changes, nothing is fetched.
    services_->manual_clock.advance(binding_->next_deadline() - now());
    binding_->on_time(now());
    ASSERT_EQ(fetches_.size(), fetched + 1);
    fetches_.back()(newer("0.31"));
    EXPECT_EQ(text(), "Не удалось обновить: " + died.full());
    EXPECT_TRUE(window_->update_dialog_open());

    // The dialog's one button closes it, and asks nothing of the site.
    Q_EMIT dialog().start_update();
    EXPECT_FALSE(window_->update_dialog_open());
    EXPECT_EQ(fetches_.size(), fetched + 1);
    EXPECT_EQ(dialog().update_state(), UpdateState::KeptPrevious);
    EXPECT_TRUE(writer_->current().update_skip.empty()) << "closing is no postponing";

    // The settings' check asks the site; it still has only that version.
    Q_EMIT window_->settings()->check_updates();
    ASSERT_EQ(fetches_.size(), fetched + 2);
    EXPECT_EQ(dialog().update_state(), UpdateState::Checking);
    fetches_.back()(newer("0.31"));
    EXPECT_EQ(dialog().update_state(), UpdateState::KeptPrevious);
    EXPECT_EQ(text(), "Не удалось обновить: версия 0.31 не запускается на этом компьютере — новее на сайте пока нет");
    Q_EMIT dialog().start_update();
    EXPECT_EQ(downloads_.size(), c.from_note ? 0u : 1u);

    // A newer one is offered and fetched as usual.
    Q_EMIT window_->settings()->check_updates();
    ASSERT_EQ(fetches_.size(), fetched + 3);
    fetches_.back()(newer("0.31.1"));
    EXPECT_EQ(dialog().update_state(), UpdateState::Available);
    Q_EMIT dialog().start_update();
    EXPECT_EQ(downloads_.back(), "0.31.1");
  }
}

TEST_F(UpdateBindingTest, TheUsersCheckFromTheSettingsCard) {
  attach();
  Q_EMIT window_->settings()->check_updates();
  EXPECT_EQ(dialog().update_state(), UpdateState::Checking);
  EXPECT_EQ(text(), "Проверяю обновления…");
  ASSERT_EQ(fetches_.size(), 1u);
  fetches_.back()(CheckOutcome{});
  EXPECT_EQ(dialog().update_state(), UpdateState::UpToDate);
  EXPECT_EQ(text(),
            "Установлена последняя версия (" + zavc::update::display_version(zavc::update::own_version()) + ")");

  // An answer that comes after the window's binding is gone is dropped.
  Q_EMIT window_->settings()->check_updates();
  ASSERT_EQ(fetches_.size(), 2u);
  binding_.reset();
  fetches_.back()(newer("0.31"));
  EXPECT_NE(dialog().update_state(), UpdateState::Available);
}

TEST_F(UpdateBindingTest, WithoutAClientChecksAreUnavailable) {
  attach(false);
  EXPECT_FALSE(window_->settings()->update_check_enabled());
  Q_EMIT window_->settings()->check_updates();
  binding_->on_time(now() + k_first_check_delay);
  EXPECT_TRUE(fetches_.empty());
  EXPECT_EQ(text(), "Проверка обновлений недоступна");
  Q_EMIT dialog().start_update();
  EXPECT_TRUE(downloads_.empty());
}

TEST_F(UpdateBindingTest, WithoutAutomaticChecksOnlyTheButtonChecks) {
  attach(true, false);
  binding_->on_time(now() + k_first_check_delay);
  binding_->on_time(now() + k_check_period);
  EXPECT_TRUE(fetches_.empty());
  EXPECT_TRUE(window_->settings()->update_check_enabled());
  Q_EMIT window_->settings()->check_updates();
  ASSERT_EQ(fetches_.size(), 1u);
  fetches_.back()(newer("0.31"));
  EXPECT_EQ(text(), "Доступна версия 0.31");
}

// ZAVC_NO_UPDATE read as a fresh process reads it and handed to the update
// area through the run's options: set to anything, no check is scheduled by
// itself; unset, the first comes 15 s after the start.
TEST_F(UpdateBindingTest, TheNoUpdateSwitchReachesTheUpdateArea) {
  core::Runtime runtime(1);
  // The area clears its download folder: the test's, not the user's.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const std::optional<std::string> saved_cache = cache ? std::optional<std::string>(cache) : std::nullopt;
  ::setenv("XDG_CACHE_HOME", (dir_.path() / "cache").c_str(), 1);
  struct Case {
    const char* value;  // null: unset
    bool automatic;
  };
  for (const Case& c : {Case{nullptr, true}, Case{"", false}, Case{"1", false}, Case{"0", false}}) {
    SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "unset");
    if (c.value) {
      ::setenv("ZAVC_NO_UPDATE", c.value, 1);
    } else {
      ::unsetenv("ZAVC_NO_UPDATE");
    }
    area::Context context = area::testing::make_context(dir_.path(), runtime.executor());
    context.main_window = window_;
    context.options.hooks = core::TestHooks::from_env();
    UpdateArea area;
    area::NetworkHooks hooks;
    const core::SteadyTime started = context.services->clock().now();
    ASSERT_TRUE(area.start(context, hooks));
    const core::SteadyTime next = area.next_automatic_check();
    if (c.automatic) {
      ASSERT_NE(next, core::SteadyTime::max());
      EXPECT_GE(next, started + k_first_check_delay);
      EXPECT_LE(next, context.services->clock().now() + k_first_check_delay);
    } else {
      EXPECT_EQ(next, core::SteadyTime::max());
    }
    area.shutdown();
    EXPECT_EQ(area.next_automatic_check(), core::SteadyTime::max());
  }
  ::unsetenv("ZAVC_NO_UPDATE");
  if (saved_cache) {
    ::setenv("XDG_CACHE_HOME", saved_cache->c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
}

// The new version's first run: an update's start tells its watcher at the
// first turn of the loop that its run is up, and the kept version goes a
// trial period later or when the run ends in order first; another start
// ends a leftover trial at once; a run that never came up ends none, nor
// one that installed another version meanwhile (the mark is that one's).
TEST(TrialRun, TheKeptVersionGoesOnlyOnceTheNewRunHasBeenUp) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    bool by_update;
    bool ends_in_order_early;
    bool loop_ran;
    bool own_mark = true;
  };
  const Case cases[] = {
      {"an update's start, up for the period", true, false, true},
      {"an update's start, quit in order before the period", true, true, true},
      {"another start", false, false, true},
      {"a start whose loop never ran", true, true, false},
      {"an update's start that installed another version", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zavc::test::TempDir dir;
    const fs::path bundle = dir / "Zavlink.app";
    const core::DiskAllowed test_disk;
    fs::create_directories(bundle / "Contents");
    fs::create_directories(dir / "Zavlink.old.app" / "Contents");
    // The mark names this process's program, as the new version's own.
    struct stat own {};
    ASSERT_EQ(::stat("/proc/self/exe", &own), 0);
    ASSERT_TRUE(core::write_file_atomic(dir.path() / zavc::update::k_trial_mark,
                                        fmt::format("{} {}\n0.31", own.st_dev, own.st_ino + (c.own_mark ? 0 : 1))));
    auto kept = [&] {
      return fs::exists(dir / "Zavlink.old.app") && fs::exists(dir.path() / zavc::update::k_trial_mark);
    };
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    core::Fd watcher(ends[0]);
    auto services = std::make_shared<area::testing::ManualServices>();

    TrialRun trial(services, c.by_update ? std::optional(ends[1]) : std::nullopt, bundle, 30s);
    if (!c.by_update) ::close(ends[1]);
    ASSERT_EQ(services->timers.size(), 1u);
    EXPECT_EQ(services->timers[0].first, 0ms);
    if (c.loop_ran) services->fire();
    if (c.by_update && c.loop_ran) {
      // Told, and the descriptor closed: the watcher reads the word, then the end.
      char buf[8] = {};
      EXPECT_EQ(::read(watcher.get(), buf, sizeof buf), 3);
      EXPECT_STREQ(buf, "up\n");
      EXPECT_EQ(::read(watcher.get(), buf, sizeof buf), 0);
    }
    services->run();
    EXPECT_EQ(kept(), c.by_update) << "at the first turn";
    if (c.ends_in_order_early) trial.run_ended();
    if (c.by_update && c.loop_ran && !c.ends_in_order_early) {
      ASSERT_EQ(services->timers.size(), 1u);
      EXPECT_EQ(services->timers[0].first, 30'000ms);
      services->fire();
    }
    services->run();
    EXPECT_EQ(kept(), !c.loop_ran || !c.own_mark);
    EXPECT_TRUE(fs::exists(bundle));
    if (c.by_update && !c.loop_ran) ::close(ends[1]);
  }
}

TEST(UpdateOutcome, FetchResultsAsTheScheduleReadsThem) {
  using Kind = CheckOutcome::Kind;
  struct Case {
    const char* name;
    Result<std::optional<zavc::update::Manifest>> fetched;
    Kind kind;
    std::string error;
  };
  const Case cases[] = {
      {"error with cause", fail(Error("сайт обновлений недоступен", Error("отказ в соединении"))), Kind::Error,
       "сайт обновлений недоступен: отказ в соединении"},
      {"nothing newer", std::optional<zavc::update::Manifest>(), Kind::UpToDate, ""},
      {"newer without an archive for this system", std::optional(manifest("0.31", false)), Kind::UpToDate, ""},
      {"newer with only the other system's archive", std::optional(for_the_mac_only("0.31")), Kind::UpToDate, ""},
      {"newer with an archive", std::optional(manifest("0.31")), Kind::Newer, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = check_outcome(c.fetched);
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.manifest.has_value(), c.kind == Kind::Newer);
  }
}

}  // namespace
}  // namespace zavc::ui::update_ui

namespace zavc::ui::update_ui {
namespace {

// Builds with the test key switch take ZAVC_UPDATE_KEY; others never do.
TEST(UpdateKey, TheEnvironmentKeyOnlyInTestBuilds) {
  const std::string other(64, '0');
  zavc::update::PublicKey zeros{};
  struct Case {
    const char* name;
    const char* env;  // null: unset
    bool ok;
    zavc::update::PublicKey key;
  };
  const bool from_env =
#ifdef ZAVC_UPDATE_KEY_FROM_ENV
      true;
#else
      false;
#endif
  const Case cases[] = {
      {"unset", nullptr, true, zavc::update::k_update_key},
      {"empty", "", true, zavc::update::k_update_key},
      {"64 hex digits", other.c_str(), true, from_env ? zeros : zavc::update::k_update_key},
      {"too short", "abcd", !from_env, zavc::update::k_update_key},
      {"not hex", "zz", !from_env, zavc::update::k_update_key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.env) {
      ::setenv("ZAVC_UPDATE_KEY", c.env, 1);
    } else {
      ::unsetenv("ZAVC_UPDATE_KEY");
    }
    auto key = update_key();
    ASSERT_EQ(key.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*key, c.key);
    }
  }
  ::unsetenv("ZAVC_UPDATE_KEY");
}

}  // namespace
}  // namespace zavc::ui::update_ui
