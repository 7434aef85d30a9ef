// "Пускать без подтверждения": one setting, `trusted` in settings.txt, shown
// by the trusted-devices page's switch and read live by the request handler.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "settings/writer.hpp"

namespace zavc::ui {
class TrustedDevicesPageFacade;
}

namespace zavc::ui::requests {

struct TrustedSettingDeps {
  // The handler's live value; the page's switch starts from it.
  std::shared_ptr<std::atomic<bool>> value;
  std::shared_ptr<zavc::settings::SettingsWriter> settings;
  // True while a click may have come from the remote side: the switch is
  // set back and nothing changes.
  std::function<bool()> remote_input_recent;
};

// Gives the page's switch its value and handles its flips for as long as
// the page lives.
void bind_trusted_setting(TrustedDevicesPageFacade& page, TrustedSettingDeps deps);

}  // namespace zavc::ui::requests
