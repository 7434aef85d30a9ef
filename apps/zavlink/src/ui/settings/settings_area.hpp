// The settings page's area: the page's first values from the run's
// settings, and the handlers of its switches, each changing only its own
// keys; a switch whose change could not be saved yet stays and says so (the
// settings save it once the folder takes writes). What the settings hold
// later (settings.txt changed by another program) shows on the page.
// Presence changes reach the server as one exchange per turn of the event
// loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "area/controller.hpp"
#include "settings/overlay_form.hpp"
#include "settings/settings.hpp"

namespace zavc::ui {
class MainWindow;
class SettingsPageFacade;
}  // namespace zavc::ui
namespace zavc::model {
class SettingsModel;
}

namespace zavc::ui::settings_ui {

// What is asked of the login item: off, on, or at start (while on) named
// again when its program is gone.
enum class LoginItem { Off, On, Mend };

// What the handlers reach outside the window; tests fake each.
struct SettingsDeps {
  // Holds the page's keys.
  std::shared_ptr<model::SettingsModel> settings;
  // The values this run started with (settings.txt under the command line).
  zavc::settings::Settings at_start;
  // settings.txt as read at start; empty: `at_start` (no command line).
  std::optional<zavc::settings::Settings> file_at_start;
  // The login item on or off (an error flips the switch back), or mended
  // (logged, nothing shown). It writes a file, so it runs through
  // `background`.
  std::function<Result<void>(LoginItem)> set_login_item;
  std::function<bool(std::function<void()>)> background;
  bool login_item_on = false;
  // Sends the visibility to the server (ignored while the node is not up).
  std::function<void(std::uint8_t)> sync_presence;
  // The tray icon is there: the sections about staying in the tray and the
  // call overlay make sense only then. Empty: no tray.
  std::function<bool()> tray_shown;
  // The displays' names, asked off the UI thread; `done` runs on it.
  std::function<void(std::function<void(std::vector<std::string>)> done)> list_monitors;
};

// Wires the page's facade to the store; lives as long as the window.
class SettingsBinding : public QObject {
 public:
  static std::unique_ptr<SettingsBinding> attach(const std::shared_ptr<MainWindow>& window, SettingsDeps deps);
  // The tray came (or went) after the page was filled.
  void tray_changed();

 private:
  SettingsBinding(const std::shared_ptr<MainWindow>& window, SettingsDeps deps);
  void fill();
  void connect_actions();
  // Hands the change to the settings; when its save fails the page says so.
  void write(std::function<void(zavc::settings::Settings&)> change);
  void follow_settings();
  void on_network();
  void on_app();
  // One login-item write at a time; a flip made meanwhile follows it.
  void mend_login_item();
  void write_login_item(bool wanted);
  void login_item_written(bool wanted, const Result<void>& done);
  void on_overlay();
  void on_presence();
  void on_call_labels();
  void on_monitors();

  std::weak_ptr<MainWindow> window_;
  SettingsDeps deps_;
  // What the page shows, as each handler or follow_settings last set it.
  struct Shown {
    bool lan = false;
    bool ip = false;
    bool tray = false;
    bool overlay = false;
    int presence = 0;
    bool call_labels = false;
    zavc::settings::OverlayForm form;
  };
  Shown shown_;
  // The file's lan and ip as last seen: the page shows the run's until these change.
  std::pair<bool, bool> file_network_;
  bool presence_pending_ = false;
  bool login_item_busy_ = false;
};

class SettingsArea final : public area::Controller {
 public:
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

 private:
  std::unique_ptr<SettingsBinding> binding_;
};

}  // namespace zavc::ui::settings_ui
