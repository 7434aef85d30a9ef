// The update area: runs the check schedule on a UI timer, shows each answer
// on the dialog and the settings line, and carries an accepted offer through
// download and installation to the restart.
#pragma once

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "area/controller.hpp"
#include "ui/update/checks.hpp"
#include "zavc/update/install.hpp"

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
  // Swaps the bundles and starts the new program; `version` is the
  // manifest's version text.
  virtual void install(std::filesystem::path archive, std::string version, std::function<void(Result<void>)> done) = 0;
  // The installed program runs: this one ends.
  virtual void quit() = 0;
  // Removes what an earlier run left in the paths a download and an
  // installation use, off the UI thread; `done` gets the note of a new
  // version that did not run, if one was left.
  virtual void clear_leftovers(std::function<void(std::optional<zavc::update::FailedUpdate>)> done) = 0;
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
  void download(zavc::update::Manifest manifest);
  void on_downloaded(Result<std::filesystem::path> archive);
  void on_installed(Result<void> installed);
  void failed(const Error& e);
  void clear_leftovers();
  void leftovers_cleared(const std::optional<zavc::update::FailedUpdate>& note);
  // The kept version runs again after the new one did not run.
  void came_back(const zavc::update::FailedUpdate& note);
  void arm();
  void show();
  core::SteadyTime now() const;

  std::weak_ptr<MainWindow> window_;
  UpdateDeps deps_;
  UpdateChecks checks_;
  UpdateView view_;
  QTimer timer_;
  // A download waits for the leftovers to go; meanwhile it shows as begun.
  bool leftovers_cleared_ = true;
  std::optional<zavc::update::Manifest> waiting_download_;
  // The version the pending manifest names when the download began.
  std::string installing_version_;
  // Answers that come after the binding is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The new version's first run on trial. Started by an update (its
// `started_fd`), at the first turn of the event loop it tells the watcher
// that its run is up, and the kept version beside `bundle` goes a trial
// period later, or when the run ends in order before that (unless this run
// installed another version meanwhile); any other start ends a trial left
// over at once. The deletions go to the pool.
class TrialRun {
 public:
  TrialRun(std::shared_ptr<area::Services> services, std::optional<int> started_fd,
           std::optional<std::filesystem::path> bundle, core::Duration period);
  // The run ends in order: a version its user quit has run.
  void run_ended();

 private:
  struct State;
  std::shared_ptr<State> state_;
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
  std::unique_ptr<TrialRun> trial_;
};

}  // namespace zavc::ui::update_ui
