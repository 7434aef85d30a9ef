// The host's session chat window in the windowed run: the peers' lines
// outside a call, the host sessions' changes, the sends and the file
// traffic, which the call chat shows too while a call runs.
#pragma once

#include <memory>

#include "area/controller.hpp"
#include "model/requests.hpp"
#include "ui/chat_window/chat_controller.hpp"
#include "ui/chat_window/file_events.hpp"

namespace zavc::ui::chat_window {

class ChatArea final : public area::Controller {
 public:
  ChatArea() = default;
  ~ChatArea() override;

  // The panel's chat button and the host call's files.
  void offer(area::Requests& requests) override;
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // Null before start and after shutdown.
  const std::shared_ptr<ChatController>& controller() const { return controller_; }

 private:
  // Answers while the area runs.
  struct Answer final : model::HostChatRequests {
    std::weak_ptr<ChatController> chat;
    bool files = false;  // with the run's calls only
    bool shows = false;  // with the host windows' model only
    void show() override;
    void send_files(const std::vector<std::string>& paths) override;
  };

  std::shared_ptr<Answer> answer_ = std::make_shared<Answer>();
  std::shared_ptr<ChatController> controller_;
  std::weak_ptr<model::HostWindows> host_windows_;
};

}  // namespace zavc::ui::chat_window
