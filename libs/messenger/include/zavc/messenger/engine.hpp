// The messenger engine: one shared handle holding the chats and the outbox,
// the user's operations on them, receiving and sending sealed mail, and the
// sync pass with the server. The network node is reached through NetPort,
// so the engine does not depend on how the server session is built.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/messenger/store.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/bytes.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::messenger {

// One live server session, as the messenger needs it.
class ServerSession {
 public:
  virtual ~ServerSession() = default;
  virtual bool has_feature(std::string_view feature) const = 0;
  // Sends one request envelope (request_id filled in by the session) and
  // waits for the reply that carries its id. Failures of the link are
  // ServerUnavailable errors ("связь с сервером потеряна", "сервер не
  // ответил"); an Error reply is returned as a reply.
  virtual core::Task<Result<proto::RdvServerMsg>> exchange(proto::RdvClientMsg request) = 0;
};

enum class PinOutcome : std::uint8_t { Pinned, Same, Changed };
struct PinAnswer {
  PinOutcome outcome = PinOutcome::Pinned;
  sign::Key32 pinned{};  // the key pinned for the ID after the call
};

// What the engine needs of the network node: the own ID, the current server
// session, the key pins and a counter raised on every new server session.
class NetPort {
 public:
  virtual ~NetPort() = default;
  virtual std::optional<std::uint32_t> my_id() const = 0;
  virtual std::shared_ptr<ServerSession> server_session() const = 0;
  virtual std::optional<sign::Key32> pin_get(std::uint32_t id) = 0;
  virtual PinAnswer pin_check_and_pin(std::uint32_t id, const sign::Key32& key) = 0;
  virtual std::shared_ptr<core::Watch<std::uint64_t>> session_signal() = 0;
};

// A new message's notice; without a chat, one of the messenger itself,
// whose text says it all (what strangers' mail did not get through).
struct MessageNotice {
  std::string chat_id;
  std::string text;
  std::uint32_t from = 0;
  bool operator==(const MessageNotice&) const = default;
};

struct ReceiptDue {
  std::uint32_t to = 0;
  std::string group_id;              // raw bytes, empty for a direct chat
  std::vector<std::string> msg_ids;  // raw 16-byte ids
  // A read receipt (it says delivered too): the message came into the chat on screen.
  bool read = false;
};

struct EngineConfig {
  core::Executor runtime;
  std::filesystem::path dir;
  std::shared_ptr<NetPort> net;
  std::shared_ptr<const sign::DeviceKey> device_key;
  std::function<void()> on_change;
  std::function<void(const MessageNotice&)> on_notice;
  std::function<bool(std::uint32_t)> is_contact;
  // What each write of the chats and the outbox came to (the first error,
  // or success), on the writer's thread: the program shows when messages
  // cannot be kept.
  std::function<void(const Result<void>&)> on_saved;
  core::Clock* clock = nullptr;  // the system clock when null
  // Changes gathered this long are written together; a crash loses at most
  // this much. Without a runtime no writer runs: passes and stop write.
  std::chrono::milliseconds save_delay{100};
  // A write the disk refused is tried again this much later, so that the
  // chats reach the disk once it takes them, with no change to wait for.
  std::chrono::milliseconds save_retry{3000};
  // What received voice files may take on disk, per sender and in all.
  std::uint64_t voice_sender_bytes = std::uint64_t{100} << 20;
  std::uint64_t voice_total_bytes = std::uint64_t{1} << 30;
};

// The engine's shared state; reached only through MessengerEngine::lock().
struct EngineState {
  Store store;
  std::vector<Ctrl> outbox;
  // Entries a drain has taken and whose outcome is not known yet; saved
  // ahead of the outbox so a stop in that window loses none.
  std::vector<Ctrl> in_flight;
  std::map<std::uint32_t, sign::Key32> peer_keys;
  std::optional<std::string> open_chat;
  // Own voice notes whose files are still being written: no pass sends them yet.
  std::set<std::string> voice_writing;
};

// Received voice files on disk by name, with their sender and size: the caps
// on what peers may leave there.
struct VoiceFiles {
  struct Entry {
    std::uint32_t sender = 0;
    std::uint64_t bytes = 0;
  };
  std::map<std::string, Entry> files;
  std::map<std::uint32_t, std::uint64_t> by_sender;
  std::uint64_t total = 0;

  // Replaces what the name held.
  void put(const std::string& name, std::uint32_t sender, std::uint64_t bytes);
  void drop(const std::string& name);
  // The bytes of a file that would replace `name`, within both caps.
  bool room(const std::string& name, std::uint32_t sender, std::uint64_t bytes, std::uint64_t sender_cap,
            std::uint64_t total_cap) const;
};

// The engine's state under its lock, for as long as this lives (or until unlock).
class LockedState {
 public:
  LockedState(std::mutex& mutex, EngineState& state) : lock_(mutex), state_(&state) {}
  EngineState* operator->() const { return state_; }
  EngineState& operator*() const { return *state_; }
  void unlock() {
    state_ = nullptr;
    lock_.unlock();
  }

 private:
  std::unique_lock<std::mutex> lock_;
  EngineState* state_;
};

// One shared handle: the configuration, the state behind one lock, and the
// save turn. Nothing outside the engine (its hooks, the network, files) is
// called while the state lock is held; a save takes its turn first and the
// state lock only to copy.
class MessengerEngine : public std::enable_shared_from_this<MessengerEngine> {
 public:
  explicit MessengerEngine(EngineConfig c) : cfg(std::move(c)) {}
  EngineConfig cfg;
  core::Clock& clock() const { return cfg.clock ? *cfg.clock : core::system_clock(); }

  LockedState lock() const { return LockedState(mutex_, state_); }

  std::atomic<bool> sync_running{false};
  std::atomic<bool> sync_again{false};

  // One save at a time, held across the copy and the writes.
  [[nodiscard]] std::unique_lock<std::mutex> save_turn() { return std::unique_lock(save_mutex_); }
  // Set when a damaged file could not be set aside; read and written in the save turn.
  bool store_write_blocked = false;
  bool outbox_write_blocked = false;
  // The voice files the last written store referred to; read and written in the save turn.
  std::set<std::string> voice_on_disk;

  // Set by every change; the writer clears it when it copies the state.
  std::atomic<bool> store_dirty{false};
  // A writer task waits for its turn.
  std::atomic<bool> writer_queued{false};
  // Writes of both files so far: tests count them.
  std::atomic<std::uint64_t> store_writes{0};

  // Received voice files, and the notes whose messages were stored since
  // the last write; taken alone, never with the state lock.
  [[nodiscard]] std::unique_lock<std::mutex> voice_turn() { return std::unique_lock(voice_mutex_); }
  VoiceFiles voice_files;
  std::set<std::string> voice_added;

  // The sync passes kick() starts; engine::stop cancels and awaits them.
  core::TaskGroup& tasks() { return tasks_; }

 private:
  core::TaskGroup tasks_;
  mutable std::mutex mutex_;
  mutable EngineState state_;
  std::mutex save_mutex_;
  std::mutex voice_mutex_;
};
using EnginePtr = std::shared_ptr<MessengerEngine>;

namespace store {
// Removes the author's messages with those ids written within window of t.
std::vector<Msg> remove_messages(std::vector<Chat>& chats, std::string_view chat_id, std::uint32_t author,
                                 const std::vector<std::string>& ids, std::uint64_t t, std::uint64_t window);
void apply_receipt(std::vector<Chat>& chats, std::string_view chat_id, std::uint32_t sender, bool read,
                   const std::vector<std::string>& ids);
void apply_edit(std::vector<Chat>& chats, std::string_view chat_id, std::uint32_t sender, std::string_view target,
                std::string_view text, std::uint64_t t);
enum class GroupOutcome : std::uint8_t { None, Invited, Changed, Removed, Left };
GroupOutcome apply_group_state(std::vector<Chat>& chats, std::string_view chat_id, std::uint32_t sender,
                               const proto::GroupState& state, std::uint32_t own, bool trusted, std::uint64_t now);

// What a group edit changed, as its note says it: "{ID} переименовал(а)
// группу в «…»", "добавил(а) {ID}, вас", "{ID} больше не в группе", joined by
// "; " ("{ID}: {ID} больше не в группе" for a removal alone); from this
// device ("Вы переименовали …", "убрали {ID} из группы") when `by` is none.
// Empty when neither the title nor the members changed (a new owner's
// state, say).
struct GroupShape {
  std::string title;
  std::vector<std::uint32_t> members;
};
std::string group_change_note(std::optional<std::uint32_t> by, std::uint32_t own, const GroupShape& before,
                              const GroupShape& after);
}  // namespace store

namespace engine {

// Never fails; damaged files are set aside and logged. Voice files no
// message refers to are removed.
EnginePtr open(EngineConfig cfg);
// Marks the store changed: the engine's writer writes both files within
// save_delay, on the blocking pool, never on the caller's thread.
void save_store(MessengerEngine& e);
// Writes both files now, on the blocking pool of the caller's executor;
// false when either could not be written (logged).
core::Task<bool> write_store_now(EnginePtr e);
std::string voice_label(std::uint64_t duration_ms);

Store snapshot(MessengerEngine& e);
bool server_has_mail(const MessengerEngine& e);
// Nothing for a name that would leave the voice folder.
std::optional<std::filesystem::path> voice_file_path(const MessengerEngine& e, std::string_view file);
std::uint64_t now_ms(const MessengerEngine& e);
std::uint64_t now_ms(const core::Clock& clock);
sign::Bytes16 new_id(const core::Clock& clock);
std::string hex(sign::ByteView bytes);
std::optional<std::string> unhex(std::string_view text);
// The 16-byte group id of a "g:" chat id, raw.
std::optional<std::string> group_id_of(std::string_view chat_id);
void queue_ctrl(MessengerEngine& e, std::uint32_t to, const proto::MailPlain& plain);
void send_group_state(MessengerEngine& e, std::string_view chat_id, std::uint32_t own,
                      const std::vector<std::uint32_t>& extra);
std::vector<std::uint32_t> members_without(const std::vector<std::uint32_t>& list, std::uint32_t id);

// User operations: an error is the Russian text for the user.
Result<void> send_text(const EnginePtr& e, std::string_view chat_id, std::string_view text);
Result<void> send_voice(const EnginePtr& e, std::string_view chat_id, std::string_view note, std::uint32_t duration_ms,
                        std::vector<std::uint8_t> waveform);
Result<void> edit_message(const EnginePtr& e, std::string_view chat_id, std::string_view msg_id, std::string_view text);
void mark_read(const EnginePtr& e, std::optional<std::string> chat_id);
Result<std::string> create_group(const EnginePtr& e, std::string_view title, const std::vector<std::uint32_t>& members);
void update_group(const EnginePtr& e, std::string_view chat_id, std::optional<std::string> title,
                  const std::vector<std::uint32_t>& add, const std::vector<std::uint32_t>& remove);
void leave_group(const EnginePtr& e, std::string_view chat_id);
std::string open_direct_chat(const EnginePtr& e, std::uint32_t peer);
// Starts one sync pass as a task of the engine and returns at once.
void kick(const EnginePtr& e);
// Cancels the engine's passes and awaits them, then writes the store files;
// later kicks start none.
core::Task<void> stop(EnginePtr e);

// Receiving.
struct ItemContext {
  std::uint32_t from = 0;
  std::string msg_id;    // 16 raw bytes
  std::string group_id;  // empty or 16 raw bytes
  std::uint64_t at_ms = 0;
  std::string chat_id;
  std::string message_id;  // hex of msg_id
  bool open = false;
};
// True when the item was dropped as one that does not open (or does not
// verify) and its sender is a stranger: no contact, no chat but a request.
bool open_mail(MessengerEngine& e, std::uint32_t own, const proto::MailIn& item, std::vector<ReceiptDue>& receipts,
               std::vector<MessageNotice>& notices);
// What the owner is told of strangers' mail that did not get through: the
// items the server had no room for, and those dropped here; empty for none.
std::string strangers_notice(std::uint64_t refused, std::uint64_t dropped);
void apply_payload(MessengerEngine& e, const ItemContext& ctx, const proto::MailPlain& plain,
                   std::vector<ReceiptDue>& receipts, std::vector<MessageNotice>& notices);
struct GroupChange {
  std::optional<std::string> title;
  std::vector<std::uint32_t> add;
  std::vector<std::uint32_t> remove;
};
void edit_group(MessengerEngine& e, std::string_view chat_id, std::uint32_t own,
                const std::optional<GroupChange>& change);

struct FinishedNote {
  std::string label;
  Voice voice;
};
std::optional<FinishedNote> save_voice_note(MessengerEngine& e, std::uint32_t sender, std::string_view msg_id,
                                            const proto::ChatVoice& part);
// Once at start: removes notes no message refers to (unless the store file
// was damaged), part and side files of notes left unfinished for longer than
// max_age and leftovers of interrupted writes; counts the received files.
void sweep_voice_files(MessengerEngine& e, std::chrono::seconds max_age, bool store_intact);
// The voice files the messages refer to.
std::set<std::string> voice_files_of(const Store& s);
// Writes an own note's file (0600 in a 0700 folder); the error text for the user.
Result<void> write_voice_file(const MessengerEngine& e, const std::string& file, std::string_view bytes);

// Sending.
core::Task<Result<proto::MailOut>> seal_mail(MessengerEngine& e, std::uint32_t own, std::uint32_t to,
                                             proto::MailPlain plain);
core::Task<Result<std::vector<int>>> send_mail(MessengerEngine& e, std::vector<proto::MailOut> items);
core::Task<void> send_pending(EnginePtr e, std::string chat_id, std::string msg_id, std::uint32_t own);
void fail_message(MessengerEngine& e, std::string_view chat_id, std::string_view msg_id, std::string text);
std::vector<std::string> split_voice(std::string_view bytes);

// Sync.
std::vector<std::pair<std::string, std::string>> pending_messages(const std::vector<Chat>& chats);
core::Task<void> sync_once(EnginePtr e);
core::Task<void> periodic_sync(EnginePtr e);

}  // namespace engine

namespace social {
// One request on the current server session; Error replies become errors.
core::Task<Result<proto::RdvServerMsg>> request(const NetPort& net, proto::RdvClientMsg request);
// "неожиданный ответ сервера: <description>"
Error unexpected_reply(const proto::RdvServerMsg& reply);
}  // namespace social

}  // namespace zavc::messenger
