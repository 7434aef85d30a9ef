/*
 * Ties one boolean to three places: the page's switch, the live atomic the request handler reads
 * and the stored setting. A change told by the settings model goes to the atomic and then to the
 * switch; a flip of the switch goes to the atomic and then to the model. Both handlers have the
 * page as their context, so they end when it does.
 */
#include "ui/requests/trusted_setting.hpp"

#include <QPointer>

#include "model/settings_model.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/trusted_devices_page.hpp"

namespace zavc::ui::requests {

void bind_trusted_setting(TrustedDevicesPageFacade& page, TrustedSettingDeps deps) {
  page.set_allow_trusted(deps.value->load());
  // settings.txt changed by another program: the handler and the switch follow.
  QObject::connect(deps.settings.get(), &model::SettingsModel::changed, &page,
                   [page = &page, value = deps.value, settings = std::weak_ptr(deps.settings)] {
                     // A weak reference, since this closure is kept by the model's own connection:
                     // a strong one would make the model hold itself alive.
                     auto s = settings.lock();
                     if (!s || s->current().trusted == value->load()) return;
                     value->store(s->current().trusted);
                     page->set_allow_trusted(s->current().trusted);
                   });
  QObject::connect(&page, &TrustedDevicesPageFacade::trusted_setting_toggled, &page,
                   [page = &page, deps = std::move(deps)](bool on) {
                     if (deps.remote_input_recent && deps.remote_input_recent()) {
                       ZLOG_INFO("zavlink_poc::gui",
                                 "переключатель доверенных не изменён: недавний ввод с удалённой стороны");
                       // The click has already moved the switch, so it is set back to the value
                       // still in force.
                       page->set_allow_trusted(deps.value->load());
                       return;
                     }
                     // Requests that arrive from now on see the new value; one not saved
                     // yet stays too, and is saved once the folder takes writes.
                     deps.value->store(on);
                     auto say = [say = deps.say](const Result<void>& saved) {
                       if (!saved && say) say(model::not_saved_text(saved.error()));
                     };
                     deps.settings->change([on](zavc::settings::Settings& s) { s.trusted = on; },
                                           zavc::settings::SettingsWriter::k_not_saved, std::move(say));
                     ZLOG_INFO("zavlink_poc::gui", "доверенные устройства без подтверждения", log::kv("enabled", on));
                   });
}

}  // namespace zavc::ui::requests
