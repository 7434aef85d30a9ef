// The update area: runs the check schedule on a UI timer, shows each answer
// on the dialog and the settings line, and carries an accepted offer through
// download and installation to the restart.
#pragma once

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "area/controller.hpp"
#include "ui/update/checks.hpp"

namespace zavc::ui {
class MainWindow;
}
namespace zavc::model {
class SettingsModel;
}
namespace zavc::host {
class HostSessions;
}

namespace zavc::ui::update_ui {

// The update site and the installer behind the dialog. Every `done` and
// `progress` runs on the UI thread.
class Updater {
 public:
  virtual ~Updater() = default;
  // One check of the site.
  virtual void fetch(std::function<void(CheckOutcome)> done) = 0;
  // The archive into the download folder: its path, or the error.
  virtual void download(zavc::update::Manifest manifest, std::function<void(int percent)> progress,
                        std::function<void(Result<std::filesystem::path>)> done) = 0;
  // Swaps the bundles and starts the new program.
  virtual void install(std::filesystem::path archive, std::function<void(Result<void>)> done) = 0;
  // The installed program runs: this one ends.
  virtual void quit() = 0;
};

struct UpdateDeps {
  // Holds the skipped version.
  std::shared_ptr<model::SettingsModel> settings;
  bool has_client = false;
  // The checks 15 s after start and every 6 hours (off with ZAVC_NO_UPDATE).
  bool automatic_checks = true;
  // The clock of the schedule, and the desktop's notices.
  std::shared_ptr<area::Services> services;
  // Sessions under way: the dialog says an update would end them.
  std::weak_ptr<host::HostSessions> sessions;
  std::shared_ptr<Updater> updater;
};

// Wires the dialog's and the settings card's update actions; lives as long
// as the window.
class UpdateBinding : public QObject {
 public:
  static std::unique_ptr<UpdateBinding> attach(const std::shared_ptr<MainWindow>& window, UpdateDeps deps);

  // Fires the timers due at `now` and arms the next one.
  void on_time(core::SteadyTime now);
  core::SteadyTime next_deadline() const { return checks_.next_deadline(); }
  const UpdateChecks& checks() const { return checks_; }

 private:
  UpdateBinding(const std::shared_ptr<MainWindow>& window, UpdateDeps deps);
  void connect_actions();
  void start_fetch(bool quiet);
  void on_outcome(const CheckOutcome& outcome, bool quiet);
  void on_check_requested();
  void on_postpone();
  void on_start();
  void on_downloaded(Result<std::filesystem::path> archive);
  void on_installed(Result<void> installed);
  void failed(const Error& e);
  void arm();
  void show();
  core::SteadyTime now() const;

  std::weak_ptr<MainWindow> window_;
  UpdateDeps deps_;
  UpdateChecks checks_;
  UpdateView view_;
  QTimer timer_;
  // Answers that come after the binding is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class UpdateArea final : public area::Controller {
 public:
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // When the schedule checks the site by itself next; SteadyTime::max() when
  // it never does (no client, ZAVC_NO_UPDATE) or the area is not running.
  core::SteadyTime next_automatic_check() const;

 private:
  std::unique_ptr<UpdateBinding> binding_;
};

}  // namespace zavc::ui::update_ui
