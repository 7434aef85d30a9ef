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

ChatArea::ChatArea(ChatDeps deps) : deps_(std::move(deps)) {}

ChatArea::~ChatArea() { shutdown(); }

Result<void> ChatArea::start(const area::Context& context, area::NetworkHooks&) {
  std::weak_ptr<host::HostSessions> sessions = context.sessions;
  // The host call's chat is the call registry's business: whether the call
  // view shows a host call, the file rows it shows, the panel's count.
  std::weak_ptr<model::CallRegistry> calls = context.calls;
  if (!deps_.in_host_call && context.calls) {
    deps_.in_host_call = [calls] {
      auto c = calls.lock();
      return c && c->call_view_shows() == model::CallSide::Host;
    };
  }
  if (!deps_.call_item && context.calls) {
    deps_.call_item = [calls](const CallFileItem& i) {
      if (auto c = calls.lock())
        c->publish_host_item(
            {i.key, i.mine, i.name, i.size, i.progress, i.status, static_cast<ui::FileItemState>(i.kind)});
    };
  }
  if (!deps_.panel_gone) {
    deps_.panel_gone = [](const std::vector<host::HostSessionInfo>& sessions) {
      return sessions.empty() || !area::panel_wanted(sessions);
    };
  }
  if (!deps_.panel_unread && context.calls) {
    deps_.panel_unread = [calls](int count) {
      if (auto c = calls.lock()) c->publish_host_chat_unread(count);
    };
  }
  // The ports are made before the controller they reach.
  auto cell = std::make_shared<std::weak_ptr<ChatController>>();
  ChatPorts ports;
  std::weak_ptr<model::AddressBook> book = context.book;
  ports.peers = [sessions, book_name = area::book_names(book)] {
    auto r = sessions.lock();
    return r ? chat_peers(host::session_infos(*r), book_name) : ChatPeers{};
  };
  ports.send_text = [sessions](const std::string& text) -> std::size_t {
    auto r = sessions.lock();
    return r ? host::send_chat_to_all(*r, text) : 0;
  };
  // Collecting the files reads the disk: on the pool; the rows are written
  // back on the UI thread.
  ports.send_paths = [sessions, ex = context.executor, call = deps_.call_item,
                      cell](std::vector<std::filesystem::path> paths) {
    if (paths.empty()) return;
    auto job = [sessions, call, chat = *cell, paths = std::move(paths)] {
      auto r = sessions.lock();
      if (!r) return;
      auto sent = host::send_files_to_viewers(*r, r->send_counters, paths);
      ui::post([call, chat, sent = std::move(sent)] {
        if (auto c = chat.lock()) write_sent(*c, call, sent);
      });
    };
    if (!core::blocking_pool_of(ex).submit(std::move(job)))
      ZLOG_WARN("zavlink_poc::gui", "файлы не отправлены: пул остановлен");
  };
  ports.panel_unread = deps_.panel_unread;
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
    context.host_updates->on_event(
        [weak, in_call = deps_.in_host_call, call = deps_.call_item](const host::HostEvent& event) {
          auto c = weak.lock();
          if (!c) return;
          if (const auto* chat = std::get_if<host::event::ChatReceived>(&event)) {
            if (!(in_call && in_call())) c->peer_message(chat->peer_name, chat->text);
          } else if (const auto* receipt = std::get_if<host::event::PeerItemReceipt>(&event)) {
            apply_answer(*c, call, receipt->id, receipt->saved != 0, receipt->text);
          } else if (const auto file = host::file_event(event)) {
            apply_file_event(*c, call, *file);
          }
        });
    context.host_updates->on_sessions(
        [weak, gone = deps_.panel_gone](const std::vector<host::HostSessionInfo>& sessions) {
          auto c = weak.lock();
          if (!c) return;
          if (gone && gone(sessions)) {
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
