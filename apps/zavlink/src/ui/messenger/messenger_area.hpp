// The messenger in the windowed run: the page's controller from the start,
// the engine once the network node is up (its stored chats, the periodic
// sync, presence of the listed people), the engine stopped at shutdown.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "area/controller.hpp"
#include "ui/messenger/chat_tools.hpp"
#include "ui/messenger/messages_ui.hpp"
#include "zavc/core/task_group.hpp"

namespace zavc::ui::messenger_ui {

class MessengerArea final : public area::Controller, public std::enable_shared_from_this<MessengerArea> {
 public:
  // Files dropped on the main window during a call go to the run's calls.
  // The chats' names follow the run's book; presence the messenger hears
  // goes to the run's presence feed.
  MessengerArea() = default;
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

 private:
  // On the network's thread: opens the engine (files off the UI thread)
  // and hands it to the page.
  void node_started(const std::shared_ptr<net::NetNode>& node, const core::Executor& executor,
                    const std::filesystem::path& dir, std::function<void()> change,
                    std::function<void(const zavc::messenger::MessageNotice&)> notice);
  // UI thread: hands the visibility and the watch list to presence (read
  // off the UI thread).
  void apply_presence_update();

  area::Context context_;
  std::shared_ptr<net::NetClient> client_;  // UI thread, once the node is up
  std::shared_ptr<MessagesController> controller_;
  ChatTools tools_;
  zavc::messenger::EnginePtr engine_;  // UI thread
  std::unique_ptr<QObject> receiver_;  // the book's connection
};

}  // namespace zavc::ui::messenger_ui
