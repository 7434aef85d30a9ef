#include "ui/panel/prefs_store.hpp"

#include "zavc/core/log.hpp"

namespace zavc::ui::panel {

PanelPrefs prefs_from(const settings::Settings& stored) {
  PanelPrefs p;
  p.compact = stored.compact;
  p.mini = stored.panel_mini;
  if (stored.panel_pos) p.position = Point{stored.panel_pos->first, stored.panel_pos->second};
  return p;
}

void apply_prefs(settings::Settings& stored, const PanelPrefs& prefs) {
  stored.compact = prefs.compact;
  stored.panel_mini = prefs.mini;
  if (prefs.position) {
    stored.panel_pos = std::pair{prefs.position->x, prefs.position->y};
  } else {
    stored.panel_pos.reset();
  }
}

std::shared_ptr<PrefsWriter> PrefsWriter::create(Background background, Write write) {
  return std::shared_ptr<PrefsWriter>(new PrefsWriter(std::move(background), std::move(write)));
}

void PrefsWriter::save(const PanelPrefs& prefs) {
  {
    std::lock_guard lock(mutex_);
    pending_ = prefs;
    if (running_) return;
    running_ = true;
  }
  if (background_([self = shared_from_this()] { self->drain(); })) return;
  // No runner (the run is ending): write here rather than lose the choice.
  drain();
}

void PrefsWriter::drain() {
  for (;;) {
    PanelPrefs next;
    {
      std::lock_guard lock(mutex_);
      if (!pending_) {
        running_ = false;
        return;
      }
      next = *pending_;
      pending_.reset();
    }
    write_(next);
  }
}

PrefsWriter::Write settings_write(std::filesystem::path data_dir) {
  return [dir = std::move(data_dir)](const PanelPrefs& prefs) {
    auto saved = settings::update_settings(dir, [&prefs](settings::Settings& s) { apply_prefs(s, prefs); });
    if (!saved) ZLOG_WARN("zavlink_poc::gui", "настройка не сохранена", log::kv("error", saved.error().full()));
  };
}

}  // namespace zavc::ui::panel
