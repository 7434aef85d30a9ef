// The messenger page's controller: its state behind the re-entry guard, the
// chat list and conversation refresh, and the handlers of the page's
// actions. Engine changes from any thread end in one queued refresh.
#pragma once

#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/messenger/avatar_cache.hpp"
#include "ui/messenger/logic.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/ui/guard.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::messenger_ui {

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
  // The page's tasks (the area's group); null: the controller's own.
  std::shared_ptr<core::TaskGroup> tasks;
  // The directory search: the server's profiles for a query; `done` may run
  // on any thread. The engine's server session when empty.
  using FoundPeople = Result<std::vector<proto::Profile>>;
  std::function<void(std::string query, std::function<void(FoundPeople)> done)> find_people;
  // The pause after the search field's last edit before the server is asked.
  std::chrono::milliseconds search_pause{450};
  // The pause after a chat is selected before its people's cards are asked
  // for: a chat passed over on the way to another costs no request.
  std::chrono::milliseconds selection_pause{250};
  // The own profile and the known people's cards are fetched once the engine
  // is there, then after this long or a change of the server connection;
  // zero: never (tests that fetch by hand).
  std::chrono::milliseconds profile_sync_period{0};
};

// The own photo as the profile editor has it: the stored one, a removal or a
// picked photo waiting for Save.
struct OwnPhoto {
  enum Kind { Stored, Removed, Picked } kind = Stored;
  QImage picked;
};

// The book's entries for the runtime's tasks (the profile sync reads them).
class SharedBook {
 public:
  void set(std::vector<zavc::messenger::lists::BookItem> items) {
    std::lock_guard lock(mutex_);
    items_ = std::move(items);
  }
  std::vector<zavc::messenger::lists::BookItem> get() const {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<zavc::messenger::lists::BookItem> items_;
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
  // The contacts page's search field: the directory search after a pause.
  void people_search_edited(const QString& text);

  // Refreshes run so far (tests count them).
  int refresh_count() const { return refreshes_; }

  // Fetches the cards (names, pictures) of everyone in the book and in the
  // chats, and of those the chats' notes name, that are older than ten minutes.
  void refresh_known_profiles();
  // While the open chat is on the messenger page: its people's cards that
  // are older than 30 s, so that a peer who fills in a profile is named
  // without the chat being opened again (the presence step calls it).
  void refresh_open_chat_cards();
  // The profile editor's photo change, shown at once as the own photo in the
  // navigation and on the profile page.
  void set_own_photo(OwnPhoto photo);
  // A save went through: the stored photo is the one named by avatar_hex; a
  // picked photo stays on screen while the stored file is read.
  void own_photo_saved(const std::string& avatar_hex);
  // Each shown conversation counts one selection: work started for a chat
  // asks whether it is still the selected one (false while the state is busy).
  std::uint64_t selection_count();
  bool selection_still_current(std::uint64_t count);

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
  // Starts a task of the page on `ex` (the page's executor when omitted);
  // false once the page's tasks were cancelled.
  bool spawn(core::Task<void> task) { return spawn(deps_.executor, std::move(task)); }
  bool spawn(const core::Executor& ex, core::Task<void> task) { return deps_.tasks->spawn(ex, std::move(task)); }

 private:
  struct MessagesUi {
    std::optional<std::string> open_chat;
    std::uint64_t selection_count = 0;
    // Only the answer to the newest edit is shown.
    std::uint64_t search_generation = 0;
    std::vector<proto::Profile> people_results;
    // The open chat's notice says that its own messages wait for the server.
    bool waiting_shown = false;
  };

  MessagesController(const std::shared_ptr<MainWindow>& window, MessengerDeps deps);
  void connect_actions(MainWindow& window);
  std::uint64_t now_ms() const;
  bool focused() const;
  NoticeGaps notice_gaps_;  // UI thread
  std::string display_name(std::uint32_t id, std::optional<std::uint32_t> own) const;
  std::optional<zavc::messenger::profiles::Card> card(std::uint32_t id) const;
  // The decoded avatar of id; a null image while it is loading or absent.
  QImage avatar(std::uint32_t id);
  // The engine and the open chat; nothing before the engine or without a chat.
  std::optional<std::pair<zavc::messenger::EnginePtr, std::string>> current_chat();
  void refresh_in(MessagesUi& s, MainWindow& w);
  void write_header(MainWindow& w, const zavc::messenger::Chat& chat, std::optional<std::uint32_t> own);
  // The own name, letter, colour, staff mark and photo, and whether the
  // profile can be saved (a server connection).
  void write_own_card(MainWindow& w, std::optional<std::uint32_t> own);
  QImage own_avatar(const zavc::messenger::profiles::Mine& mine);
  // A decoded picture of the cache under key, read on the pool when the
  // source changed; a null image meanwhile.
  QImage cached_picture(std::uint32_t key, std::filesystem::path file, std::string hash, bool check_hash);
  void start_profile_sync();
  void scroll_later();
  void send_message(const QString& text);
  void start_edit(const QString& id);
  void cancel_edit();
  void delete_message(const QString& id);
  void retry(const QString& id);
  void peer_action(bool call);
  void close_conversation();
  // The engine reads the open chat only while the user can see it: the
  // messenger page in a focused window.
  void sync_active_chat();
  // A page of the main window was shown: the lists refresh, the people's
  // cards on the contacts and messenger pages, the newest message in view.
  void page_shown(Page page);
  void run_people_search(const std::string& query, std::uint64_t generation);
  void apply_people_results(MessengerDeps::FoundPeople answer, std::uint64_t generation);
  void refresh_search_results();
  // Fetches the cards of these people that are older than max_age_ms; the
  // profile cache's change hook refreshes the lists when they arrive.
  // then_rows: the found people's rows are rebuilt after the fetch.
  void fetch_cards(std::vector<std::uint32_t> ids, std::uint64_t max_age_ms, bool then_rows = false);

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
  std::shared_ptr<zavc::messenger::profiles::InFlight> cards_in_flight_ =
      std::make_shared<zavc::messenger::profiles::InFlight>();
  std::shared_ptr<SharedBook> shared_book_ = std::make_shared<SharedBook>();
  OwnPhoto own_photo_;
  bool profile_sync_started_ = false;
};

}  // namespace zavc::ui::messenger_ui
