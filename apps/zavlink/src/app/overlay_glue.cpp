/*
 * Supplies the callback that turns the settings page's overlay controls into a Placement. Each
 * call applies the form to one Settings object and copies the result out, so values carry over
 * from call to call.
 */
#include "app/overlay_glue.hpp"

#include "settings/settings.hpp"
#include "ui/settings/logic.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/settings_page.hpp"

namespace zavc::app {

ui::call_overlay::OverlayDeps overlay_deps() {
  // Captured as a shared pointer, so copies of the callback work on the same remembered settings.
  auto last = std::make_shared<settings::Settings>();
  ui::call_overlay::OverlayDeps deps;
  deps.placement = [last](ui::MainWindow& window) {
    const ui::SettingsPageFacade& page = *window.settings();
    const ui::settings::OverlayForm form{page.overlay_always(), page.overlay_corner(), page.overlay_monitor(),
                                         page.overlay_x_text().toStdString(), page.overlay_y_text().toStdString()};
    ui::settings::apply_overlay_form(*last, form);
    last->overlay = page.call_overlay_enabled();
    ui::call_overlay::Placement p;
    p.enabled = last->overlay;
    p.always = last->overlay_always;
    p.corner = last->overlay_corner;
    p.offset_x = last->overlay_x;
    p.offset_y = last->overlay_y;
    p.monitor = last->overlay_monitor;
    return p;
  };
  return deps;
}

}  // namespace zavc::app
