// The messenger page's controller: its state behind the re-entry guard, the
// chat list and conversation refresh, and the handlers of the page's
// actions. Engine changes from any thread end in one queued refresh.
#pragma once

#include <QTimer>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/messenger/avatar_cache.hpp"
#include "ui/messenger/logic.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/ui/guard.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::messenger {

struct MessengerDeps {
  std::filesystem::path data_dir;
  // Wall-clock milliseconds and the local zone's offset; the system's when empty.
  std::function<std::uint64_t()> now_ms;
  std::function<std::int64_t()> utc_offset_s;
  // The desktop notice; notify-send when empty.
  std::function<void(const Notice&)> notify;
  // The main window has the keyboard focus; its window's state when empty.
  std::function<bool()> window_focused;
  // A call to, or a connection with, a device given as "482 913 053".
  std::function<void(const QString&)> call_device;
  std::function<void(const QString&)> connect_device;
  // Where avatar files are decoded; none: no avatars are shown.
  core::Executor executor;
};

// What the engine's start hands the page.
struct EngineLink {
  zavc::messenger::EnginePtr engine;
  // The cached presence of a device; none when unknown.
  std::function<std::optional<proto::PresenceInfo>(std::uint32_t)> presence;
  // The cached profile cards (names, nicks, staff marks, avatars); may be null.
  std::shared_ptr<zavc::messenger::profiles::ProfileCache> profiles;
};

// Coalesces engine changes from any thread into one queued refresh.
class ChangeRelay {
 public:
  explicit ChangeRelay(std::function<void()> run_on_ui) : run_(std::move(run_on_ui)) {}
  // Any thread: queues one refresh unless one is queued already.
  void changed();
  // UI thread, just before the refresh runs.
  void clear() { pending_.store(false, std::memory_order_release); }

 private:
  std::function<void()> run_;
  std::atomic<bool> pending_{false};
};

class MessagesController : public std::enable_shared_from_this<MessagesController> {
 public:
  // Connects the page's actions (UI thread).
  static std::shared_ptr<MessagesController> attach(const std::shared_ptr<MainWindow>& window, MessengerDeps deps);

  // The engine's hooks, safe from any thread; they hold the controller weakly.
  std::function<void()> change_hook();
  std::function<void(const zavc::messenger::MessageNotice&)> notice_hook();

  // UI thread: the started engine; the stored chats show at once.
  void attach_engine(EngineLink link);
  zavc::messenger::EnginePtr engine() const { return engine_; }
  // UI thread: the address book that names people (read on the pool by the area).
  void set_book(std::vector<zavc::messenger::lists::BookItem> book);

  void refresh_chats();
  void show_conversation(const std::string& chat_id);
  void notify_incoming(const zavc::messenger::MessageNotice& notice);
  void open_chat_with(const QString& target);

  // Refreshes run so far (tests count them).
  int refresh_count() const { return refreshes_; }

  // For the area's other controllers (UI thread): the open chat, closing it,
  // and how people are named and pictured here.
  std::optional<std::string> open_chat_id();
  void close_open_chat() { close_conversation(); }
  std::string name_of(std::uint32_t id) const;
  std::optional<zavc::messenger::profiles::Card> card_of(std::uint32_t id) const { return card(id); }
  QImage avatar_of(std::uint32_t id) { return avatar(id); }
  const std::vector<zavc::messenger::lists::BookItem>& book() const { return book_; }
  std::shared_ptr<zavc::messenger::profiles::ProfileCache> profile_cache() const { return link_.profiles; }
  const core::Executor& executor() const { return deps_.executor; }

 private:
  struct MessagesUi {
    std::optional<std::string> open_chat;
  };

  MessagesController(const std::shared_ptr<MainWindow>& window, MessengerDeps deps);
  void connect_actions(MainWindow& window);
  std::uint64_t now_ms() const;
  bool focused() const;
  std::string display_name(std::uint32_t id, std::optional<std::uint32_t> own) const;
  std::optional<zavc::messenger::profiles::Card> card(std::uint32_t id) const;
  // The decoded avatar of id; a null image while it is loading or absent.
  QImage avatar(std::uint32_t id);
  // The engine and the open chat; nothing before the engine or without a chat.
  std::optional<std::pair<zavc::messenger::EnginePtr, std::string>> current_chat();
  void refresh_in(MessagesUi& s, MainWindow& w);
  void write_header(MainWindow& w, const zavc::messenger::Chat& chat, std::optional<std::uint32_t> own);
  void scroll_later();
  void send_message(const QString& text);
  void start_edit(const QString& id);
  void cancel_edit();
  void delete_message(const QString& id);
  void retry(const QString& id);
  void peer_action(bool call);
  void close_conversation();

  WeakWindow<MainWindow> window_;
  MessengerDeps deps_;
  Guarded<MessagesUi> state_;
  zavc::messenger::EnginePtr engine_;
  EngineLink link_;
  std::shared_ptr<ChangeRelay> relay_;
  std::vector<zavc::messenger::lists::BookItem> book_;
  int refreshes_ = 0;
  AvatarCache avatars_;
  std::unordered_map<std::uint32_t, std::string> avatar_loading_;
};

}  // namespace zavc::ui::messenger
