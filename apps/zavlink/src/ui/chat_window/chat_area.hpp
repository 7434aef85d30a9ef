// The host's session chat window in the windowed run: the peers' lines
// outside a call, the host sessions' changes, and the sends.
#pragma once

#include <functional>
#include <memory>

#include "area/controller.hpp"
#include "ui/chat_window/chat_controller.hpp"

namespace zavc::ui::chat_window {

struct ChatDeps {
  // A call with this computer as host is running: its lines go to the call view.
  std::function<bool()> in_host_call;
  // The session panel's unread-chat counter.
  std::function<void(int)> panel_unread;
  // Offers paths to the connected peers and writes their rows.
  std::function<void(std::vector<std::filesystem::path>)> send_paths;
};

class ChatArea final : public area::Controller {
 public:
  explicit ChatArea(ChatDeps deps = {});
  ~ChatArea() override;

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // Null before start and after shutdown.
  const std::shared_ptr<ChatController>& controller() const { return controller_; }

 private:
  ChatDeps deps_;
  std::shared_ptr<ChatController> controller_;
};

}  // namespace zavc::ui::chat_window
