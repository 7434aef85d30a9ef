// The settings page's handlers on the real main window: each writes only its
// own keys, the restart note, the login item's flip back, presence batching.
#include <gtest/gtest.h>

#include <QTest>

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

  void attach(bool login_item_works = true, bool held_jobs = false) {
    SettingsDeps d;
    if (held_jobs) {
      d.background = [this](std::function<void()> job) {
        jobs_.push_back(std::move(job));
        return true;
      };
    }
    d.data_dir = dir_.path();
    d.settings = writer_;
    d.at_start = store::load_settings(dir_.path());
    d.set_login_item = [this, login_item_works](bool on) -> Result<void> {
      login_calls_.push_back(on);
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
  core::Runtime pool_{1};
  std::shared_ptr<store::SettingsWriter> writer_ = store::SettingsWriter::on_pool(dir_.path(), pool_.executor());
  std::shared_ptr<ui::MainWindow> window_;
  std::unique_ptr<SettingsBinding> binding_;
  std::vector<bool> login_calls_;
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

}  // namespace
}  // namespace zavc::ui::settings_ui
