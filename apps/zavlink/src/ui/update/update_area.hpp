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
#include "settings/writer.hpp"
#include "ui/update/checks.hpp"

namespace zavc::ui {
class MainWindow;
}

namespace zavc::ui::update_ui {

// What the binding reaches outside the window; tests fake each. Every
// `done` and `progress` runs on the UI thread.
struct UpdateDeps {
  std::filesystem::path data_dir;
  // Stores the skipped version; empty: written at once into `data_dir`.
  std::shared_ptr<zavc::settings::SettingsWriter> settings;
  bool has_client = false;
  // The checks 15 s after start and every 6 hours (off with ZAVC_NO_UPDATE).
  bool automatic_checks = true;
  std::function<core::SteadyTime()> now;
  // One check of the site.
  std::function<void(std::function<void(CheckOutcome)> done)> fetch;
  // The archive into the download folder: its path, or the error.
  std::function<void(zavc::update::Manifest, std::function<void(int percent)> progress,
                     std::function<void(Result<std::filesystem::path>)> done)>
      download;
  // Swaps the bundles and starts the new program.
  std::function<void(std::filesystem::path archive, std::function<void(Result<void>)> done)> install;
  std::function<void(const std::string& title, const std::string& text)> notify;
  std::function<bool()> sessions_busy;
  // The installed program runs: this one ends.
  std::function<void()> quit;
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

 private:
  std::unique_ptr<UpdateBinding> binding_;
};

}  // namespace zavc::ui::update_ui
