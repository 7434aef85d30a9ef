// The panel's lasting choices in settings.txt: read once at start, and each
// change written off the UI thread, one write at a time, so a later choice
// never lands before an earlier one.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "settings/settings.hpp"
#include "ui/panel/panel_controller.hpp"

namespace zavc::ui::panel {

PanelPrefs prefs_from(const settings::Settings& stored);
// Sets the panel's keys (`compact`, `panel_mini`, `panel_pos`), leaves the rest.
void apply_prefs(settings::Settings& stored, const PanelPrefs& prefs);

// Hands writes to a background runner one at a time; choices made while one
// is under way are folded into the next, which writes the latest only.
class PrefsWriter : public std::enable_shared_from_this<PrefsWriter> {
 public:
  // `background` queues a job (false: it will not run); `write` stores.
  using Background = std::function<bool(std::function<void()>)>;
  using Write = std::function<void(const PanelPrefs&)>;
  static std::shared_ptr<PrefsWriter> create(Background background, Write write);

  void save(const PanelPrefs& prefs);

 private:
  PrefsWriter(Background background, Write write) : background_(std::move(background)), write_(std::move(write)) {}
  void drain();

  Background background_;
  Write write_;
  std::mutex mutex_;
  std::optional<PanelPrefs> pending_;
  bool running_ = false;
};

// The store's writer for the data folder: settings.txt through the
// settings' update (only the panel's keys change); a failure is logged.
PrefsWriter::Write settings_write(std::filesystem::path data_dir);

}  // namespace zavc::ui::panel
