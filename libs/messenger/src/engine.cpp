/*
 * Loads the chats and the outbox from disk into one shared engine and writes both back after
 * changes. save_store marks the store dirty and queues a writer, which waits for further changes
 * and then runs write_store on the blocking pool; a failed write leads to another attempt. The
 * store and outbox are copied or changed under e.lock(), while whole writes take turns through
 * save_turn(). Outgoing group states are copied under that lock and then queued in the outbox, one
 * entry for each recipient.
 */
#include <algorithm>
#include <system_error>

#include "internal.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/log.hpp"
#include "zavc/proto/codec.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::messenger::engine {

namespace fs = std::filesystem;
namespace {
constexpr const char* k_target = "zavc_app::messenger::engine";
}

EnginePtr open(EngineConfig cfg) {
  auto loaded = store::load(cfg.dir);
  ZLOG_INFO(k_target, "сообщения", log::kv("chats", loaded.store.chats.size()),
            log::kv("outbox", loaded.outbox.size()));
  auto e = std::make_shared<MessengerEngine>(std::move(cfg));
  // Must come before the store is moved into the engine below, which leaves loaded.store without
  // its chats.
  e->voice_on_disk = voice_files_of(loaded.store);
  {
    auto held = e->lock();
    held->store = std::move(loaded.store);
    held->outbox = std::move(loaded.outbox);
  }
  // With a flag set, write_store leaves that file alone and reports a failure instead of writing
  // over it.
  e->store_write_blocked = loaded.store_write_blocked;
  e->outbox_write_blocked = loaded.outbox_write_blocked;
  sweep_voice_files(*e, std::chrono::hours(24 * 7), !loaded.store_damaged);
  return e;
}

namespace {

// The writer: waits out the gathering window, then writes on the pool. A
// change made while it writes queues the next writer; a write that failed
// queues one after the retry wait.
core::Task<void> store_writer(EnginePtr e) {
  co_await e->clock().sleep(e->cfg.save_delay);
  // Cleared before the write, so a change made during it can queue the next writer.
  e->writer_queued.store(false);
  // Another write may have saved the change during the wait, and then there is nothing left to do.
  if (!e->store_dirty.load()) co_return;
  const bool written = co_await write_store_now(e);
  if (written) co_return;
  co_await e->clock().sleep(e->cfg.save_retry);
  save_store(*e);
}

}  // namespace

void save_store(MessengerEngine& e) {
  e.store_dirty.store(true);
  // Without a runtime the store is only marked dirty. If a writer is already queued, it will pick
  // up this change too.
  if (!e.cfg.runtime || e.writer_queued.exchange(true)) return;
  // If the task could not be started, the flag is cleared; left set, it would keep later calls
  // from queuing a writer.
  if (!e.tasks().spawn(e.cfg.runtime, store_writer(e.shared_from_this()))) e.writer_queued.store(false);
}

core::Task<bool> write_store_now(EnginePtr e) {
  // The job holds its own shared pointer, so the engine outlives the write on the pool.
  auto job = [e] { return write_store(*e); };
  co_return co_await core::spawn_blocking(job);
}

bool write_store(MessengerEngine& e) {
  auto turn = e.save_turn();
  // Cleared before the copy: a change after it marks the store again.
  e.store_dirty.store(false);
  Result<void> saved;
  // Taken before the copy: each of these notes' messages was in the store
  // already, so one missing from the copy was removed.
  std::set<std::string> added;
  {
    auto turn = e.voice_turn();
    added.swap(e.voice_added);
  }
  Store copy;
  {
    // The lock is held only for the copy; turning it into JSON and writing it happen without
    // blocking other users of the store.
    auto held = e.lock();
    copy = held->store;
  }
  // A failure to create the directory matters only if no directory is there.
  if (auto made = core::create_private_dir(e.cfg.dir); !made && !fs::is_directory(e.cfg.dir)) {
    ZLOG_WARN(k_target, "чаты не сохранены", log::kv("error", made.error().full()));
    saved = std::unexpected(made.error());
  } else if (e.store_write_blocked) {
    ZLOG_WARN(k_target, "чаты не сохранены", log::kv("error", "повреждённый файл не удалось отложить"));
    saved = fail(Error("повреждённый файл не удалось отложить"));
  } else if (auto r = store::write_atomic(e.cfg.dir / k_store_file, store::to_json(copy)); !r) {
    ZLOG_WARN(k_target, "чаты не сохранены", log::kv("error", r.error().full()));
    saved = std::unexpected(r.error());
  } else {
    // Voice files are removed only once the store without their messages is on disk, so the saved
    // store does not refer to a file removed here.
    forget_removed_notes(e, voice_files_of(copy), added);
    added.clear();
  }
  // Not empty only when the store was not written. The names go back so that the next write can
  // judge these notes.
  if (!added.empty()) {
    auto turn = e.voice_turn();
    e.voice_added.merge(added);
  }
  std::vector<Ctrl> outbox;
  {
    auto held = e.lock();
    // Entries in flight are saved ahead of the waiting ones, so a restart during sending does not
    // lose them.
    outbox = held->in_flight;
    outbox.insert(outbox.end(), held->outbox.begin(), held->outbox.end());
  }
  if (e.outbox_write_blocked) {
    ZLOG_WARN(k_target, "очередь сообщений не сохранена", log::kv("error", "повреждённый файл не удалось отложить"));
    // The outbox is attempted even after the store has failed; the first error is the one
    // reported.
    if (saved) saved = fail(Error("повреждённый файл не удалось отложить"));
  } else if (auto r = store::write_atomic(e.cfg.dir / k_outbox_file, store::outbox_to_json(outbox)); !r) {
    ZLOG_WARN(k_target, "очередь сообщений не сохранена", log::kv("error", r.error().full()));
    if (saved) saved = std::unexpected(r.error());
  }
  e.store_writes.fetch_add(1);
  if (!saved) e.store_dirty.store(true);
  if (e.cfg.on_saved) e.cfg.on_saved(saved);
  return saved.has_value();
}

std::string voice_label(std::uint64_t duration_ms) {
  // Part of a second rounds up: 61200 ms becomes 62 seconds and shows as 1:02, while 60000 ms
  // shows as 1:00.
  const std::uint64_t secs = duration_ms / 1000 + (duration_ms % 1000 != 0 ? 1 : 0);
  const std::uint64_t rest = secs % 60;
  return "Голосовое · " + std::to_string(secs / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

Store snapshot(MessengerEngine& e) {
  auto held = e.lock();
  return held->store;
}

bool server_has_mail(const MessengerEngine& e) {
  auto session = e.cfg.net ? e.cfg.net->server_session() : nullptr;
  return session && session->has_feature("mail/1");
}

// A name that fails the check gives no path, so callers must handle the empty result.
std::optional<fs::path> voice_file_path(const MessengerEngine& e, std::string_view file) {
  if (!store::is_safe_voice_file(file)) return std::nullopt;
  return e.cfg.dir / "voice" / std::string(file);
}

std::uint64_t now_ms(const core::Clock& clock) {
  const auto ms = clock.unix_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t now_ms(const MessengerEngine& e) { return now_ms(e.clock()); }

sign::Bytes16 new_id(const core::Clock& clock) {
  if (auto r = sign::crypto::random16()) return *r;
  // The fallback: the time, then a counter so that two ids drawn in the
  // same millisecond still differ.
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t t = now_ms(clock);
  const std::uint64_t n = counter.fetch_add(1);
  sign::Bytes16 id{};
  // Both numbers are stored with the highest byte first: the time in bytes 0 to 7, the counter in
  // bytes 8 to 15.
  for (int i = 0; i < 8; ++i) id[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(t >> (56 - 8 * i));
  for (int i = 0; i < 8; ++i) id[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(n >> (56 - 8 * i));
  return id;
}

std::string hex(sign::ByteView bytes) { return zavc::hex::encode(bytes); }

std::optional<std::string> unhex(std::string_view text) {
  auto bytes = zavc::hex::decode(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Accepts only "g:" followed by hex for exactly 16 bytes and returns those raw bytes. Direct chats
// and malformed ids give nothing.
std::optional<std::string> group_id_of(std::string_view chat_id) {
  if (!chat_id.starts_with("g:")) return std::nullopt;
  auto raw = unhex(chat_id.substr(2));
  if (!raw || raw->size() != 16) return std::nullopt;
  return raw;
}

void queue_ctrl(MessengerEngine& e, std::uint32_t to, const proto::MailPlain& plain) {
  auto held = e.lock();
  held->outbox.push_back(Ctrl{to, hex(proto::encode(plain))});
}

void send_group_state(MessengerEngine& e, std::string_view chat_id, std::uint32_t own,
                      const std::vector<std::uint32_t>& extra) {
  auto gid = group_id_of(chat_id);
  if (!gid) return;
  // Only the fields that are sent get copied. The lock must end before the loop below, because
  // queue_ctrl takes it for each recipient.
  Chat copy;
  {
    auto held = e.lock();
    const Chat* c = store::find_chat(held->store.chats, chat_id);
    if (c == nullptr) return;
    copy.title = c->title;
    copy.members = c->members;
    copy.owner = c->owner;
    copy.version = c->version;
  }
  proto::MailPlain plain;
  plain.set_group_id(*gid);
  auto* gs = plain.mutable_group_state();
  gs->set_title(copy.title);
  for (auto m : copy.members) gs->add_members(m);
  gs->set_owner(copy.owner);
  gs->set_version(copy.version);
  // This device is left out, and extra adds people no longer on the list without repeating anyone.
  // Members {1, 2} with own 1 and extra {3} give recipients {2, 3}.
  std::vector<std::uint32_t> to = members_without(copy.members, own);
  for (auto x : extra)
    if (x != own && std::find(to.begin(), to.end(), x) == to.end()) to.push_back(x);
  for (auto r : to) queue_ctrl(e, r, plain);
}

std::vector<std::uint32_t> members_without(const std::vector<std::uint32_t>& list, std::uint32_t id) {
  std::vector<std::uint32_t> out;
  for (auto x : list)
    if (x != id) out.push_back(x);
  return out;
}

}  // namespace zavc::messenger::engine
