// "Пускать без подтверждения": one setting, `trusted` in settings.txt, shown
// by the trusted-devices page's switch and read live by the request handler.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace zavc::ui {
class TrustedDevicesPageFacade;
}
namespace zavc::model {
class SettingsModel;
}

namespace zavc::ui::requests {

struct TrustedSettingDeps {
  // The handler's live value; the page's switch starts from it.
  std::shared_ptr<std::atomic<bool>> value;
  std::shared_ptr<model::SettingsModel> settings;
  // Shows why a flip could not be kept (the main window's status flash).
  std::function<void(const std::string&)> say;
  // True while a click may have come from the remote side: the switch is
  // set back and nothing changes.
  std::function<bool()> remote_input_recent;
};

// Gives the page's switch its value and handles its flips for as long as
// the page lives; a flip whose save failed stays (saved later) and is said;
// the switch and the handler follow the setting when the file changes.
void bind_trusted_setting(TrustedDevicesPageFacade& page, TrustedSettingDeps deps);

}  // namespace zavc::ui::requests
