// The panel's lasting choices in settings.txt: read once at start, each
// change handed to the program's one settings writer, which stores it off
// the UI thread in the order made.
#pragma once

#include <functional>
#include <memory>

#include "settings/settings.hpp"
#include "settings/writer.hpp"
#include "ui/panel/panel_controller.hpp"

namespace zavc::ui::panel {

PanelPrefs prefs_from(const settings::Settings& stored);
// Sets the panel's keys (`compact`, `panel_mini`, `panel_pos`, the call's
// sound but the computer sound's volume), leaves the rest.
void apply_prefs(settings::Settings& stored, const PanelPrefs& prefs);

// The panel's save through the writer: only the panel's keys change.
std::function<void(const PanelPrefs&)> prefs_saver(std::shared_ptr<settings::SettingsWriter> writer);

}  // namespace zavc::ui::panel
