// The session panel's call items that reach other areas: a checked ID is
// called from the main window's connect card, and the chat button brings
// back the host's call where the main window shows it. Also the share
// toast's view of the call: whether the call view is on screen, and what
// "Смотреть" brings back.
#pragma once

#include <memory>

#include "area/controller.hpp"
#include "ui/chat_window/chat_area.hpp"
#include "ui/panel/panel_controller.hpp"
#include "ui/picker/picker_area.hpp"
#include "ui/session_window/session_windows.hpp"

namespace zavc::ui {
class MainWindow;
}
namespace zavc::model {
class CallRegistry;
}

namespace zavc::app {

// The call view shows a call with this computer as host.
bool host_call_running(const std::weak_ptr<model::CallRegistry>& calls);

// The main window is shown, not minimized, in front and on its call page.
bool call_view_in_view(ui::MainWindow& w);
// Shows the main window on its call page, in front.
void show_call_view(ui::MainWindow& w);

// Fills the connect card (purpose: call) with the ID and starts it.
void call_from_connect_card(ui::MainWindow& window, const sign::DeviceId& id);

class PanelGlue final : public area::Controller {
 public:
  PanelGlue() = default;
  // Before the run starts; the handlers find the main window once it runs.
  void fill(ui::panel::PanelDeps& deps) const;
  // The session's chat window, for the chat button outside a host's call.
  void set_chat(std::weak_ptr<ui::chat_window::ChatArea> chat) { *chat_ = std::move(chat); }
  // The share toast (the picker area's window, about one session window)
  // in the session windows' hooks; a call shown in the main window is in
  // view while its call view is.
  void fill_toast_hooks(ui::session_window::SessionHooks& hooks, std::weak_ptr<ui::picker::PickerArea> picker) const;
  // The share toast's "Смотреть": a call shown in the main window brings
  // back the call view, any other session its own window.
  std::function<void(std::uint64_t)> watch_peer_screen(std::weak_ptr<ui::session_window::SessionWindows> windows) const;

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

 private:
  // The run's call registry, once the run has started.
  std::shared_ptr<std::weak_ptr<model::CallRegistry>> calls_ = std::make_shared<std::weak_ptr<model::CallRegistry>>();
  std::shared_ptr<std::weak_ptr<ui::MainWindow>> main_ = std::make_shared<std::weak_ptr<ui::MainWindow>>();
  std::shared_ptr<std::weak_ptr<ui::chat_window::ChatArea>> chat_ =
      std::make_shared<std::weak_ptr<ui::chat_window::ChatArea>>();
};

}  // namespace zavc::app
