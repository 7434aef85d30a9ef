// What the parts of the messenger page share: the main window, the page's
// dependencies, its state behind the re-entry guard, the engine with its
// caches once it is there, and the book that names people.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/messenger/logic.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/lists.hpp"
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

// The page's state: the open chat, the selections so far, the people
// search's newest edit and answer.
struct PageState {
  std::optional<std::string> open_chat;
  std::uint64_t selection_count = 0;
  // Only the answer to the newest edit is shown.
  std::uint64_t search_generation = 0;
  std::vector<proto::Profile> people_results;
  // The open chat's notice says that its own messages wait for the server.
  bool waiting_shown = false;
};

// UI thread only.
struct PageCore {
  PageCore(const std::shared_ptr<MainWindow>& main, MessengerDeps page_deps);

  WeakWindow<MainWindow> window;
  MessengerDeps deps;
  Guarded<PageState> state;
  EngineLink link;
  std::vector<zavc::messenger::lists::BookItem> book;
  std::shared_ptr<SharedBook> shared_book = std::make_shared<SharedBook>();

  const zavc::messenger::EnginePtr& engine() const { return link.engine; }
  // The own device ID once the engine knows it.
  std::optional<std::uint32_t> own_id() const;
  std::uint64_t now_ms() const;
  bool focused() const;
  std::optional<proto::PresenceInfo> presence(std::uint32_t id) const;
  // The open chat; nothing while the state is busy or no chat is open.
  std::optional<std::string> open_chat_id();
  // The engine and the open chat; nothing before the engine or without a chat.
  std::optional<std::pair<zavc::messenger::EnginePtr, std::string>> current_chat();
  // Starts a task of the page on `ex` (the page's executor when omitted);
  // false once the page's tasks were cancelled.
  bool spawn(core::Task<void> task) const { return spawn(deps.executor, std::move(task)); }
  bool spawn(const core::Executor& ex, core::Task<void> task) const { return deps.tasks->spawn(ex, std::move(task)); }
};

}  // namespace zavc::ui::messenger_ui
