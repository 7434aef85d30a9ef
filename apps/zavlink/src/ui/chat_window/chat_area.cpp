#include "ui/chat_window/chat_area.hpp"

#include "area/panel_rule.hpp"
#include "host/operations.hpp"
#include "model/address_book.hpp"
#include "model/call_registry.hpp"
#include "model/host_windows.hpp"
#include "host/send_items.hpp"
#include "host/session.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::chat_window {

namespace {

// The call chat's file items (dropped outside a host's call).
CallItemPort call_items(std::weak_ptr<model::CallRegistry> calls) {
  if (calls.expired()) return {};
  return [calls](const CallFileItem& i) {
    if (auto c = calls.lock())
      c->publish_host_item(
          {i.key, i.mine, i.name, i.size, i.progress, i.status, static_cast<ui::FileItemState>(i.kind)});
  };
}

// The host sessions as the chat window reaches them. Collecting the files
// reads the disk: on the pool; the rows are written back on the UI thread.
class HostChatSessions final : public ChatSessions {
 public:
  HostChatSessions(std::weak_ptr<host::HostSessions> sessions, std::weak_ptr<model::AddressBook> book,
                   core::Executor ex, std::weak_ptr<model::CallRegistry> calls,
                   std::shared_ptr<std::weak_ptr<ChatController>> chat)
      : sessions_(std::move(sessions)),
        book_(std::move(book)),
        ex_(std::move(ex)),
        calls_(std::move(calls)),
        chat_(std::move(chat)) {}
  ChatPeers peers() const override {
    auto r = sessions_.lock();
    return r ? chat_peers(host::session_infos(*r), area::book_names(book_)) : ChatPeers{};
  }
  std::size_t send_text(const std::string& text) override {
    auto r = sessions_.lock();
    return r ? host::send_chat_to_all(*r, text) : 0;
  }
  void send_paths(std::vector<std::filesystem::path> paths) override {
    if (paths.empty()) return;
    auto job = [sessions = sessions_, call = call_items(calls_), chat = *chat_, paths = std::move(paths)] {
      auto r = sessions.lock();
      if (!r) return;
      auto sent = host::send_files_to_viewers(*r, r->send_counters, paths);
      ui::post([call, chat, sent = std::move(sent)] {
        if (auto c = chat.lock()) write_sent(*c, call, sent);
      });
    };
    if (!core::blocking_pool_of(ex_).submit(std::move(job)))
      ZLOG_WARN("zavlink_poc::gui", "файлы не отправлены: пул остановлен");
  }

 private:
  std::weak_ptr<host::HostSessions> sessions_;
  std::weak_ptr<model::AddressBook> book_;
  core::Executor ex_;
  std::weak_ptr<model::CallRegistry> calls_;
  std::shared_ptr<std::weak_ptr<ChatController>> chat_;
};

}  // namespace

ChatArea::~ChatArea() { shutdown(); }

Result<void> ChatArea::start(const area::Context& context, area::NetworkHooks&) {
  // The host call's chat is the call registry's business: whether the call
  // view shows a host call, the file rows it shows, the panel's count.
  std::weak_ptr<model::CallRegistry> calls = context.calls;
  // A call with this computer as host is running: its lines go to the call view.
  auto in_host_call = [calls] {
    auto c = calls.lock();
    return c && c->call_view_shows() == model::CallSide::Host;
  };
  const CallItemPort call_item = call_items(calls);
  // The ports are made before the controller they reach.
  auto cell = std::make_shared<std::weak_ptr<ChatController>>();
  ChatPorts ports;
  ports.sessions = std::make_shared<HostChatSessions>(context.sessions, context.book, context.executor, calls, cell);
  ports.calls = context.calls;
  ports.pick = [](bool folders) {
    auto picked = folders ? macos::pick_folders() : macos::pick_files();
    return picked ? std::move(*picked) : std::vector<std::filesystem::path>{};
  };
  controller_ = ChatController::create(std::move(ports));
  *cell = controller_;
  // Files handed to the host's call go out here.
  answer_->chat = controller_;
  answer_->files = context.calls != nullptr;

  std::weak_ptr<ChatController> weak = controller_;
  // The session panel's chat button shows this window outside a host's call.
  if (auto hw = context.host_windows) {
    hw->set_chat_window(true);
    host_windows_ = hw;
    answer_->shows = true;
  }
  if (context.host_updates) {
    context.host_updates->on_event([weak, in_host_call, call = call_item](const host::HostEvent& event) {
      auto c = weak.lock();
      if (!c) return;
      if (const auto* chat = std::get_if<host::event::ChatReceived>(&event)) {
        if (!in_host_call()) c->peer_message(chat->peer_name, chat->text);
      } else if (const auto* receipt = std::get_if<host::event::PeerItemReceipt>(&event)) {
        apply_answer(*c, call, receipt->id, receipt->saved != 0, receipt->text);
      } else if (const auto file = host::file_event(event)) {
        apply_file_event(*c, call, *file);
      }
    });
    // The session panel is gone with these sessions: the window goes too.
    context.host_updates->on_sessions([weak](const std::vector<host::HostSessionInfo>& sessions) {
      auto c = weak.lock();
      if (!c) return;
      if (sessions.empty() || !area::panel_wanted(sessions)) {
        c->drop_all();
      } else {
        c->sessions_changed();
      }
    });
  }
  return {};
}

void ChatArea::Answer::show() {
  auto c = chat.lock();
  if (c && shows) c->show();
}

void ChatArea::Answer::send_files(const std::vector<std::string>& paths) {
  auto c = chat.lock();
  if (!c || !files) return;
  std::vector<std::filesystem::path> list(paths.begin(), paths.end());
  c->send_paths(std::move(list));
}

void ChatArea::offer(area::Requests& requests) { requests.host_chat = answer_; }

void ChatArea::shutdown() {
  answer_->chat.reset();
  answer_->files = false;
  answer_->shows = false;
  if (auto hw = host_windows_.lock()) hw->set_chat_window(false);
  host_windows_.reset();
  controller_.reset();
}

}  // namespace zavc::ui::chat_window
