#include "ui/requests/trusted_setting.hpp"

#include <QPointer>

#include "model/settings_model.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/trusted_devices_page.hpp"

namespace zavc::ui::requests {

void bind_trusted_setting(TrustedDevicesPageFacade& page, TrustedSettingDeps deps) {
  page.set_allow_trusted(deps.value->load());
  QObject::connect(
      &page, &TrustedDevicesPageFacade::trusted_setting_toggled, &page,
      [page = &page, deps = std::move(deps)](bool on) {
        if (deps.remote_input_recent && deps.remote_input_recent()) {
          ZLOG_INFO("zavlink_poc::gui", "переключатель доверенных не изменён: недавний ввод с удалённой стороны");
          page->set_allow_trusted(deps.value->load());
          return;
        }
        // Requests that arrive from now on see the new value.
        const bool was = deps.value->exchange(on);
        auto back = [page = QPointer(page), value = deps.value, say = deps.say, was](const Result<void>& saved) {
          if (saved) return;
          value->store(was);
          if (page) page->set_allow_trusted(was);
          if (say) say(model::not_saved_text(saved.error()));
        };
        deps.settings->change([on](zavc::settings::Settings& s) { s.trusted = on; },
                              zavc::settings::SettingsWriter::k_not_saved, std::move(back));
        ZLOG_INFO("zavlink_poc::gui", "доверенные устройства без подтверждения", log::kv("enabled", on));
      });
}

}  // namespace zavc::ui::requests
