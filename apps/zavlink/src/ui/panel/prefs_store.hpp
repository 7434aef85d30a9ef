// The panel's lasting choices in settings.txt: taken from the run's
// settings at start, each change handed back to them, which store it off
// the UI thread in the order made.
#pragma once

#include <memory>
#include <string_view>

#include "settings/settings.hpp"
#include "ui/panel/panel_ports.hpp"

namespace zavc::model {
class SettingsModel;
}

namespace zavc::ui::panel {

PanelPrefs prefs_from(const settings::Settings& stored);
// Sets the panel's keys (`compact`, `panel_mini`, `panel_pos`, the call's
// sound but the computer sound's volume), leaves the rest.
void apply_prefs(settings::Settings& stored, const PanelPrefs& prefs);

// What a failed save of `now` logs after `before` was saved: the panel's
// place, or its call's sound; a change of its forms alone logs nothing.
std::string_view prefs_warning(const PanelPrefs& before, const PanelPrefs& now);

// The panel's save through the run's settings: only the panel's keys
// change. `stored`: the choices as the settings held them at start.
class PrefsStore {
 public:
  PrefsStore(std::shared_ptr<model::SettingsModel> settings, PanelPrefs stored = {})
      : settings_(std::move(settings)), last_(std::move(stored)) {}
  void save(const PanelPrefs& prefs);

 private:
  std::shared_ptr<model::SettingsModel> settings_;
  PanelPrefs last_;
};

}  // namespace zavc::ui::panel
