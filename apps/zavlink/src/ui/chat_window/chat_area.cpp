#include "ui/chat_window/chat_area.hpp"

#include "host/operations.hpp"
#include "host/session.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::ui::chat_window {

ChatArea::ChatArea(ChatDeps deps) : deps_(std::move(deps)) {}

ChatArea::~ChatArea() { shutdown(); }

Result<void> ChatArea::start(const area::Context& context, area::NetworkHooks&) {
  std::weak_ptr<host::HostSessions> sessions = context.sessions;
  ChatPorts ports;
  ports.peers = [sessions] {
    ChatPeers peers;
    auto r = sessions.lock();
    if (!r) return peers;
    const auto infos = host::session_infos(*r);
    if (!infos.empty()) peers.last_name = infos.back().label;
    for (const auto& i : infos) {
      peers.files = peers.files || i.viewer_takes_files;
      peers.folders = peers.folders || i.viewer_takes_batches;
    }
    return peers;
  };
  ports.send_text = [sessions](const std::string& text) -> std::size_t {
    auto r = sessions.lock();
    return r ? host::send_chat_to_all(*r, text) : 0;
  };
  ports.send_paths = deps_.send_paths;
  ports.panel_unread = deps_.panel_unread;
  ports.pick = [](bool folders) {
    auto picked = folders ? macos::pick_folders() : macos::pick_files();
    return picked ? std::move(*picked) : std::vector<std::filesystem::path>{};
  };
  controller_ = ChatController::create(std::move(ports));

  std::weak_ptr<ChatController> weak = controller_;
  if (context.host_updates) {
    context.host_updates->on_event([weak, in_call = deps_.in_host_call](const host::HostEvent& event) {
      const auto* chat = std::get_if<host::event::ChatReceived>(&event);
      if (!chat || (in_call && in_call())) return;
      if (auto c = weak.lock()) c->peer_message(chat->peer_name, chat->text);
    });
    context.host_updates->on_sessions([weak](const std::vector<host::HostSessionInfo>&) {
      if (auto c = weak.lock()) c->sessions_changed();
    });
  }
  return {};
}

void ChatArea::shutdown() { controller_.reset(); }

}  // namespace zavc::ui::chat_window
