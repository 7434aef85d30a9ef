#include "app/areas.hpp"

#include "app/call_legs.hpp"
#include "app/test_call.hpp"
#include "ui/account/account_area.hpp"
#include "ui/call_overlay/overlay_area.hpp"
#include "ui/calls/calls_area.hpp"
#include "ui/chat_window/chat_area.hpp"
#include "ui/contacts/contacts_area.hpp"
#include "ui/files/files_area.hpp"
#include "ui/main_window/main_window_area.hpp"
#include "ui/messenger/messenger_area.hpp"
#include "ui/panel/panel_area.hpp"
#include "ui/picker/picker_area.hpp"
#include "ui/pip/pip_area.hpp"
#include "ui/requests/requests_area.hpp"
#include "ui/session_window/session_windows.hpp"
#include "ui/settings/settings_area.hpp"
#include "ui/tray/tray_area.hpp"
#include "ui/trust/trust_area.hpp"
#include "ui/update/update_area.hpp"

namespace zavc::app {

area::Controllers window_areas() {
  // Started in this order, shut down in the reverse: the session windows
  // close first, while the connect card still hears their ends. The legs
  // (calls to more computers, one process-wide list) shut down after the
  // session windows closed and before the host sessions and the node do.
  return {std::make_shared<ui::main_window::MainWindowArea>(),
          std::make_shared<ui::requests::RequestsArea>(),
          std::make_shared<ui::trust::TrustArea>(),
          std::make_shared<ui::contacts::ContactsArea>(),
          std::make_shared<ui::account_ui::AccountArea>(),
          std::make_shared<ui::files_ui::FilesArea>(),
          std::make_shared<ui::settings_ui::SettingsArea>(),
          std::make_shared<ui::update_ui::UpdateArea>(),
          std::make_shared<ui::tray::TrayArea>(),
          std::make_shared<CallLegsArea>(call_legs()),
          ui::session_window::SessionWindows::create(),
          std::make_shared<ui::messenger_ui::MessengerArea>(),
          std::make_shared<ui::picker::PickerArea>(),
          std::make_shared<ui::panel::PanelArea>(),
          std::make_shared<ui::calls_ui::CallsArea>(),
          std::make_shared<ui::call_overlay::OverlayArea>(),
          std::make_shared<ui::chat_window::ChatArea>(),
          std::make_shared<ui::pip::PipArea>(),
          std::make_shared<TestCallArea>()};
}

}  // namespace zavc::app
