#include "ui/requests/trusted_setting.hpp"

#include "zavc/core/log.hpp"
#include "zavc/ui/trusted_devices_page.hpp"

namespace zavc::ui::requests {

void bind_trusted_setting(TrustedDevicesPageFacade& page, TrustedSettingDeps deps) {
  page.set_allow_trusted(deps.value->load());
  QObject::connect(&page, &TrustedDevicesPageFacade::trusted_setting_toggled, &page,
                   [page = &page, deps = std::move(deps)](bool on) {
                     if (deps.remote_input_recent && deps.remote_input_recent()) {
                       ZLOG_INFO("zavlink_poc::gui",
                                 "переключатель доверенных не изменён: недавний ввод с удалённой стороны");
                       page->set_allow_trusted(deps.value->load());
                       return;
                     }
                     // Requests that arrive from now on see the new value.
                     deps.value->store(on);
                     deps.settings->change([on](zavc::settings::Settings& s) { s.trusted = on; });
                     ZLOG_INFO("zavlink_poc::gui", "доверенные устройства без подтверждения", log::kv("enabled", on));
                   });
}

}  // namespace zavc::ui::requests
