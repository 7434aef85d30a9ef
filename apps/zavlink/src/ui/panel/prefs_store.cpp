/*
 * Maps the panel's choices to and from the stored settings, and passes each save to the settings
 * model as an edit, with a warning chosen by comparison with the previous save.
 */
#include "ui/panel/prefs_store.hpp"

#include "model/settings_model.hpp"

namespace zavc::ui::panel {

PanelPrefs prefs_from(const settings::Settings& stored) {
  PanelPrefs p;
  p.compact = stored.compact;
  p.mini = stored.panel_mini;
  p.voice = stored.voice;
  if (stored.panel_pos) p.position = Point{stored.panel_pos->first, stored.panel_pos->second};
  return p;
}

void apply_prefs(settings::Settings& stored, const PanelPrefs& prefs) {
  stored.compact = prefs.compact;
  stored.panel_mini = prefs.mini;
  // The computer sound's volume is not the panel's.
  const float pc_volume = stored.voice.pc_volume;
  // This copy overwrites pc_volume too: with 0.4 stored and 1.0 in prefs, the next line restores
  // 0.4.
  stored.voice = prefs.voice;
  stored.voice.pc_volume = pc_volume;
  if (prefs.position) {
    stored.panel_pos = std::pair{prefs.position->x, prefs.position->y};
  } else {
    // Without this, a forgotten place would return through prefs_from.
    stored.panel_pos.reset();
  }
}

std::string_view prefs_warning(const PanelPrefs& before, const PanelPrefs& now) {
  // If place and voice both changed, only the place is named.
  if (before.position != now.position) return "место панели не сохранилось";
  if (before.voice != now.voice) return "настройки голоса не сохранены";
  return {};
}

void PrefsStore::save(const PanelPrefs& prefs) {
  if (!settings_) return;
  const std::string_view warning = prefs_warning(last_, prefs);
  // Must follow the comparison, which would otherwise find no difference.
  last_ = prefs;
  settings_->change([prefs](settings::Settings& s) { apply_prefs(s, prefs); }, warning);
}

}  // namespace zavc::ui::panel
