#include "app/areas.hpp"

#include "app/call_glue.hpp"
#include "app/call_legs.hpp"
#include "app/test_call.hpp"
#include "ui/contacts/contacts_area.hpp"
#include "ui/main_window/main_window_area.hpp"
#include "ui/account/account_area.hpp"
#include "ui/files/files_area.hpp"
#include "ui/messenger/messenger_area.hpp"
#include "ui/call_overlay/overlay_area.hpp"
#include "ui/chat_window/chat_area.hpp"
#include "ui/panel/panel_area.hpp"
#include "ui/picker/picker_area.hpp"
#include "ui/pip/pip_area.hpp"
#include "ui/requests/requests_area.hpp"
#include "ui/session_window/session_windows.hpp"
#include "ui/settings/settings_area.hpp"
#include "ui/tray/tray_area.hpp"
#include "ui/update/update_area.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "ui/trust/trust_area.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::app {

namespace main_window = ui::main_window;
namespace session_window = ui::session_window;

area::Controllers window_areas() {
  auto sessions = session_window::SessionWindows::create();
  auto tray = std::make_shared<ui::tray::TrayArea>();
  // The process's one list of calls to more computers: the call view adds
  // to it, the tray and the run's end take from it.
  CallLegs& call_list = call_legs();
  auto legs = std::make_shared<CallLegsArea>(call_list);
  auto requests = std::make_shared<ui::requests::RequestsArea>();
  auto calls = std::make_shared<ui::calls::CallsArea>(call_window_ports(call_list));
  auto picker = std::make_shared<ui::picker::PickerArea>();
  session_window::SessionHooks hooks;
  add_call_hooks(hooks, macos::data_dir());
  sessions->set_hooks(std::move(hooks));
  // Started in this order, shut down in the reverse: the session windows
  // close first, while the connect card still hears their ends.
  auto main = std::make_shared<main_window::MainWindowArea>();
  auto messenger = std::make_shared<ui::messenger::MessengerArea>();
  return {main,
          requests,
          std::make_shared<ui::trust::TrustArea>(),
          std::make_shared<ui::contacts::ContactsArea>(),
          std::make_shared<ui::account_ui::AccountArea>(),
          std::make_shared<ui::files::FilesArea>(),
          std::make_shared<ui::settings::SettingsArea>(),
          std::make_shared<ui::update::UpdateArea>(),
          tray,
          legs,
          sessions,
          messenger,
          picker,
          std::make_shared<ui::panel::PanelArea>(),
          calls,
          std::make_shared<ui::call_overlay::OverlayArea>(),
          std::make_shared<ui::chat_window::ChatArea>(),
          std::make_shared<ui::pip::PipArea>(),
          std::make_shared<TestCallArea>()};
}

}  // namespace zavc::app
