// The settings page's handlers on the real main window: each writes only its
// own keys, the restart note, the login item's flip back, presence batching,
// every switch staying (and saved later) when its change cannot be saved
// yet, and the page following the settings when the file changes.
#include <gtest/gtest.h>

#include <QTest>

#include <fstream>

#include "area/testing/context.hpp"
#include "model/settings_model.hpp"
#include "ui/settings/settings_area.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::settings_ui {
namespace {

namespace store = zavc::settings;

class SettingsBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::test::ensure_gui();
    store::Settings file;
    file.trusted = false;
    file.presence = 1;
    file.overlay_x = 30;
    core::DiskAllowed fixture;
    ASSERT_TRUE(store::save_settings(file, dir_.path()));
    window_ = *ui::MainWindow::create();
  }

  void attach(bool login_item_works = true, bool held_jobs = false, bool login_item_on = false) {
    SettingsDeps d;
    d.login_item_on = login_item_on;
    d.background = [this, held_jobs](std::function<void()> job) {
      if (held_jobs) {
        jobs_.push_back(std::move(job));
      } else {
        job();
      }
      return true;
    };
    writer_ = area::testing::settings_at(dir_.path());
    d.settings = writer_;
    d.at_start = writer_->current();
    d.set_login_item = [this, login_item_works](LoginItem item) -> Result<void> {
      if (item == LoginItem::Mend) {
        ++mends_;
        return {};
      }
      login_calls_.push_back(item == LoginItem::On);
      if (!login_item_works || login_fails_) return fail(Error("нет папки автозапуска"));
      return {};
    };
    d.sync_presence = [this](std::uint8_t v) { syncs_.push_back(v); };
    d.list_monitors = [](std::function<void(std::vector<std::string>)> done) { done({"Основной", "HDMI-1"}); };
    d.tray_shown = [this] { return tray_; };
    binding_ = SettingsBinding::attach(window_, std::move(d));
  }

  // What settings.txt holds once the writer did all it was given.
  std::string file() const {
    EXPECT_TRUE(writer_->flush());
    return *core::read_file(dir_.path() / "settings.txt");
  }
  store::Settings stored() const {
    EXPECT_TRUE(writer_->flush());
    return store::load_settings(dir_.path());
  }
  SettingsPageFacade& page() { return *window_->settings(); }

  zavc::test::TempDir dir_;
  std::shared_ptr<model::SettingsModel> writer_;
  std::shared_ptr<ui::MainWindow> window_;
  std::unique_ptr<SettingsBinding> binding_;
  std::vector<bool> login_calls_;
  int mends_ = 0;
  std::vector<std::function<void()>> jobs_;
  bool login_fails_ = false;
  bool tray_ = true;
  std::vector<std::uint8_t> syncs_;
  ui::LoopScope loop_;
};

TEST_F(SettingsBindingTest, FillsThePageAndWritesOnlyTheNetworkKeys) {
  attach();
  EXPECT_EQ(page().presence_visibility(), PresenceVisibility::Contacts);
  EXPECT_EQ(page().overlay_x_text(), "30");
  EXPECT_TRUE(page().app_sections_visible());
  EXPECT_FALSE(page().launch_at_login_title().contains("Windows"));

  const std::string before = file();
  page().set_ip_access_enabled(true);
  Q_EMIT page().network_setting_toggled();
  EXPECT_TRUE(page().network_restart_needed());
  std::string after = file();
  const auto at = after.find("\nip=1\n");
  ASSERT_NE(at, std::string::npos);
  after.replace(at, 6, "\nip=0\n");
  EXPECT_EQ(after, before);

  page().set_ip_access_enabled(false);
  Q_EMIT page().network_setting_toggled();
  EXPECT_FALSE(page().network_restart_needed());
  EXPECT_EQ(file(), before);
}

// The tray and overlay sections only with a tray icon, also one that came late.
TEST_F(SettingsBindingTest, TheTraySectionsShowOnlyWithATray) {
  tray_ = false;
  attach();
  EXPECT_FALSE(page().app_sections_visible());
  tray_ = true;
  binding_->tray_changed();
  EXPECT_TRUE(page().app_sections_visible());
}

TEST_F(SettingsBindingTest, AppSwitchesAndAFailedLoginItemFlipsBack) {
  attach(false);
  page().set_hide_on_close(false);
  page().set_launch_at_login(true);
  Q_EMIT page().app_setting_toggled();
  EXPECT_FALSE(stored().tray);
  EXPECT_FALSE(stored().trusted);
  EXPECT_EQ(login_calls_, std::vector<bool>{true});
  // The answer comes back through the event loop.
  QTRY_VERIFY(!page().launch_at_login());
  EXPECT_EQ(window_->flash_text(), "Не удалось изменить автозапуск");

  window_->ui_state().set_call_button_labels(true);
  Q_EMIT page().call_labels_toggled();
  EXPECT_TRUE(stored().call_labels);

  page().set_overlay_x_text("abc");
  page().set_overlay_y_text(" 250 ");
  page().set_overlay_corner(7);
  Q_EMIT page().overlay_setting_changed();
  EXPECT_EQ(stored().overlay_x, 30);
  EXPECT_EQ(stored().overlay_y, 250);
  EXPECT_EQ(stored().overlay_corner, 3);

  // Opening the chooser stores the form as shown and lists the displays.
  page().set_overlay_monitor(1);
  Q_EMIT page().monitor_list_requested();
  EXPECT_EQ(stored().overlay_monitor, 1);
  EXPECT_EQ(page().monitor_names(), (QStringList{"Основной", "HDMI-1"}));
}

// The file is written off the UI thread, one write at a time: a flip made
// while one runs follows it with the switch's latest value, and a failure
// sets the switch to what the file really is.
TEST_F(SettingsBindingTest, LoginItemWritesOffTheUiThreadOneAtATime) {
  attach(true, /*held_jobs=*/true);
  auto flip = [&](bool on) {
    page().set_launch_at_login(on);
    Q_EMIT page().app_setting_toggled();
  };
  auto run_job = [&] {
    ASSERT_EQ(jobs_.size(), 1u);
    auto job = std::move(jobs_.front());
    jobs_.clear();
    job();
    QCoreApplication::processEvents();
  };

  flip(true);
  EXPECT_TRUE(login_calls_.empty()) << "written on the UI thread";
  flip(false);
  flip(true);
  flip(false);  // back and forth while the first write runs: one job only
  run_job();
  EXPECT_EQ(login_calls_, std::vector<bool>{true});
  // The switch now says off: the file follows.
  run_job();
  EXPECT_EQ(login_calls_, (std::vector<bool>{true, false}));
  EXPECT_TRUE(jobs_.empty());
  EXPECT_FALSE(page().launch_at_login());

  login_fails_ = true;
  flip(true);
  run_job();
  EXPECT_FALSE(page().launch_at_login());
  EXPECT_EQ(window_->flash_text(), "Не удалось изменить автозапуск");
  EXPECT_TRUE(jobs_.empty());

  // A binding gone before the answer: nothing is touched.
  login_fails_ = false;
  flip(true);
  binding_.reset();
  run_job();
  EXPECT_TRUE(page().launch_at_login());
}

// With the login item on, the start mends its entry first, off the UI
// thread and as one of its writes: a flip made meanwhile follows it.
TEST_F(SettingsBindingTest, TheLoginItemIsMendedAtStartBeforeAFlip) {
  attach(true, /*held_jobs=*/true, /*login_item_on=*/true);
  EXPECT_TRUE(page().launch_at_login());
  EXPECT_EQ(mends_, 0) << "mended on the UI thread";
  page().set_launch_at_login(false);
  Q_EMIT page().app_setting_toggled();
  ASSERT_EQ(jobs_.size(), 1u);
  auto mend = std::move(jobs_.front());
  jobs_.clear();
  mend();
  QCoreApplication::processEvents();
  EXPECT_EQ(mends_, 1);
  EXPECT_TRUE(login_calls_.empty());
  ASSERT_EQ(jobs_.size(), 1u);
  jobs_.front()();
  QCoreApplication::processEvents();
  EXPECT_EQ(login_calls_, std::vector<bool>{false});
  EXPECT_FALSE(page().launch_at_login());
}

TEST_F(SettingsBindingTest, TwoPresenceChangesMakeOneExchangeWithTheLastValue) {
  attach();
  page().choose_presence_everyone();
  page().choose_presence_nobody();
  EXPECT_EQ(stored().presence, 2);
  EXPECT_EQ(window_->flash_text(), "Теперь никто не видит, когда вы в сети");
  EXPECT_TRUE(syncs_.empty());
  QTRY_COMPARE(syncs_.size(), 1u);
  EXPECT_EQ(syncs_.front(), 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(syncs_.size(), 1u);
}

// With the data folder unwritable (a file where it should be), each switch
// stays as flipped, the page says it is not saved yet, and the file is
// untouched; once the folder is back the same flip is saved without another.
TEST_F(SettingsBindingTest, ASwitchWhoseChangeIsNotSavedYetStaysAndIsSavedOnceTheFolderIsBack) {
  attach();
  const struct {
    const char* name;
    std::function<void()> flip;
    std::function<bool()> flipped;
    std::function<bool(const store::Settings&)> kept;
  } cases[] = {
      {"lan",
       [&] {
         page().set_lan_discovery_enabled(false);
         Q_EMIT page().network_setting_toggled();
       },
       [&] { return !page().lan_discovery_enabled() && page().network_restart_needed(); },
       [](const store::Settings& s) { return !s.lan; }},
      {"tray",
       [&] {
         page().set_hide_on_close(false);
         Q_EMIT page().app_setting_toggled();
       },
       [&] { return !page().hide_on_close(); }, [](const store::Settings& s) { return !s.tray; }},
      {"overlay",
       [&] {
         page().set_overlay_x_text("90");
         page().set_overlay_always(true);
         Q_EMIT page().overlay_setting_changed();
       },
       [&] { return page().overlay_x_text() == "90" && page().overlay_always(); },
       [](const store::Settings& s) { return s.overlay_x == 90 && s.overlay_always; }},
      {"presence", [&] { page().choose_presence_nobody(); },
       [&] { return page().presence_visibility() == PresenceVisibility::Nobody; },
       [](const store::Settings& s) { return s.presence == 2; }},
      {"labels",
       [&] {
         window_->ui_state().set_call_button_labels(true);
         Q_EMIT page().call_labels_toggled();
       },
       [&] { return window_->ui_state().call_button_labels(); },
       [](const store::Settings& s) { return s.call_labels; }},
  };
  const std::string before = file();
  const auto moved = dir_.path().string() + ".moved";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::rename(dir_.path(), moved);
    std::ofstream(dir_.path()) << "x";
    c.flip();
    EXPECT_TRUE(c.flipped()) << "the switch stays";
    EXPECT_TRUE(c.kept(writer_->current())) << "this run goes on with it";
    EXPECT_TRUE(window_->flash_text().startsWith("Настройка пока не сохранена: "))
        << window_->flash_text().toStdString();
    EXPECT_EQ(writer_->unsaved(), 1u);
    std::filesystem::remove(dir_.path());
    std::filesystem::rename(moved, dir_.path());
    EXPECT_EQ(*core::read_file(dir_.path() / "settings.txt"), before);
    // The folder takes writes again (what the data folder's probe tells).
    writer_->retry_unsaved();
    EXPECT_TRUE(c.flipped());
    EXPECT_TRUE(c.kept(stored())) << "saved without another flip";
    EXPECT_EQ(writer_->unsaved(), 0u);
    // Back to the first state for the next case.
    {
      const core::DiskAllowed fixture;
      ASSERT_TRUE(store::save_settings(store::parse_settings(before), dir_.path()));
    }
    writer_ = nullptr;
    binding_.reset();
    attach();
  }
}

// settings.txt changed by another program while the page is open: each of
// its switches shows the new value, the visibility reaches the server, and
// a network switch shows with the restart note.
TEST_F(SettingsBindingTest, ThePageShowsWhatAnotherProgramWroteToTheFile) {
  attach();
  ASSERT_TRUE(page().hide_on_close());
  {
    const core::DiskAllowed fixture;
    ASSERT_TRUE(store::update_settings(dir_.path(), [](store::Settings& s) {
      s.tray = false;
      s.presence = 2;
      s.call_labels = true;
      s.overlay_y = 70;
      s.lan = false;
    }));
  }
  writer_->follow_file(dir_.path(), std::chrono::milliseconds(1));
  writer_->reload();
  EXPECT_FALSE(page().hide_on_close());
  EXPECT_EQ(page().presence_visibility(), PresenceVisibility::Nobody);
  EXPECT_EQ(syncs_, std::vector<std::uint8_t>{2});
  EXPECT_TRUE(window_->ui_state().call_button_labels());
  EXPECT_EQ(page().overlay_y_text(), "70");
  EXPECT_FALSE(page().lan_discovery_enabled());
  EXPECT_TRUE(page().network_restart_needed());
  // Nothing of it is written back as this run's change.
  EXPECT_EQ(writer_->unsaved(), 0u);
  EXPECT_FALSE(stored().tray);

  // And through the folder's watch, without a reload asked for.
  {
    const core::DiskAllowed fixture;
    ASSERT_TRUE(store::update_settings(dir_.path(), [](store::Settings& s) { s.tray = true; }));
  }
  QTRY_VERIFY(page().hide_on_close());
}

}  // namespace
}  // namespace zavc::ui::settings_ui
