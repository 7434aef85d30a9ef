// The session panel's call items that reach other areas: a checked ID is
// called from the main window's connect card, and the chat button brings
// back the host's call where the main window shows it.
#pragma once

#include <memory>

#include "area/controller.hpp"
#include "ui/calls/calls_area.hpp"
#include "ui/chat_window/chat_area.hpp"
#include "ui/panel/panel_controller.hpp"

namespace zavc::ui {
class MainWindow;
}

namespace zavc::app {

// The call view shows a call with this computer as host.
bool host_call_running(const std::weak_ptr<ui::calls::CallsArea>& calls);

// Fills the connect card (purpose: call) with the ID and starts it.
void call_from_connect_card(ui::MainWindow& window, const sign::DeviceId& id);

class PanelGlue final : public area::Controller {
 public:
  explicit PanelGlue(std::weak_ptr<ui::calls::CallsArea> calls) : calls_(std::move(calls)) {}
  // Before the run starts; the handlers find the main window once it runs.
  void fill(ui::panel::PanelDeps& deps) const;
  // The session's chat window, for the chat button outside a host's call.
  void set_chat(std::weak_ptr<ui::chat_window::ChatArea> chat) { *chat_ = std::move(chat); }

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

 private:
  std::weak_ptr<ui::calls::CallsArea> calls_;
  std::shared_ptr<std::weak_ptr<ui::MainWindow>> main_ = std::make_shared<std::weak_ptr<ui::MainWindow>>();
  std::shared_ptr<std::weak_ptr<ui::chat_window::ChatArea>> chat_ =
      std::make_shared<std::weak_ptr<ui::chat_window::ChatArea>>();
};

}  // namespace zavc::app
