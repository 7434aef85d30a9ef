/*
 * Converts chats, the outbox and voice metadata to JSON and back, loads them from disk, and edits
 * the chat list in memory. load() unseals and parses each file and moves one it cannot read out of
 * the way, with flags telling the caller what happened. The to_json functions only build text, and
 * write_atomic() writes the bytes it is given. Nothing here takes a lock, so code sharing a Store
 * has to hold its own.
 */
#include "zavc/messenger/store.hpp"

#include <algorithm>
#include <system_error>

#include "zavc/core/fs.hpp"
#include "zavc/core/json.hpp"
#include "zavc/core/log.hpp"
#include "zavc/sign/bytes.hpp"
#include "zavc/sign/sealed.hpp"

namespace zavc::messenger {

namespace fs = std::filesystem;
using json::Json;

// This error kind marks a passing failure. The senders test for it with is_server_unavailable()
// and leave the message as it was, instead of marking it failed.
Error server_unavailable(std::string text) { return Error(MessengerError::ServerUnavailable, std::move(text)); }

bool is_server_unavailable(const Error& e) { return e.is(MessengerError::ServerUnavailable); }

namespace store {
namespace {

constexpr const char* k_target = "zavc_app::messenger::store";

// These words are part of the file format: read_msg accepts exactly them and rejects others, so a
// renamed one makes older files unreadable.
const char* state_text(MsgState s) {
  switch (s) {
    case MsgState::Pending:
      return "Pending";
    case MsgState::Sent:
      return "Sent";
    case MsgState::Failed:
      return "Failed";
  }
  return "Pending";
}

// Starting from Json::array() makes an empty list come out as [] and not as null, which as_ids
// would refuse.
Json ids(const std::vector<std::uint32_t>& v) {
  Json a = Json::array();
  for (auto x : v) a.push_back(x);
  return a;
}

// Each byte is written as a number, so {0, 255} becomes [0,255].
Json bytes(const std::vector<std::uint8_t>& v) {
  Json a = Json::array();
  for (auto x : v) a.push_back(x);
  return a;
}

// The keys must match those in read_msg. Voice and edited are written only when they apply, and
// the reader treats their absence as no voice and the field's default.
Json msg_json(const Msg& m) {
  Json j = Json::object();
  j["id"] = m.id;
  j["from"] = m.from;
  j["at_ms"] = m.at_ms;
  j["text"] = m.text;
  j["system"] = m.system;
  j["state"] = state_text(m.state);
  j["error"] = m.error;
  j["sent_to"] = ids(m.sent_to);
  j["delivered"] = ids(m.delivered);
  j["read"] = ids(m.read);
  j["read_sent"] = m.read_sent;
  if (m.voice) {
    Json v = Json::object();
    v["file"] = m.voice->file;
    v["duration_ms"] = m.voice->duration_ms;
    v["waveform"] = bytes(m.voice->waveform);
    j["voice"] = std::move(v);
  }
  if (m.edited) j["edited"] = true;
  return j;
}

Json chat_json(const Chat& c) {
  Json j = Json::object();
  j["id"] = c.id;
  j["title"] = c.title;
  j["members"] = ids(c.members);
  j["owner"] = c.owner;
  j["version"] = c.version;
  Json msgs = Json::array();
  for (const auto& m : c.messages) msgs.push_back(msg_json(m));
  j["messages"] = std::move(msgs);
  j["unread"] = c.unread;
  j["request"] = c.request;
  j["left"] = c.left;
  j["updated_ms"] = c.updated_ms;
  return j;
}

// --- reading -------------------------------------------------------------

Error bad(std::string_view what) { return Error(std::string("неверное поле ") + std::string(what)); }

// The pointer leads into obj, so it may be used only while the parsed document lives.
Result<const Json*> need(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return fail("ожидался объект");
  auto it = obj.find(std::string(key));
  if (it == obj.end()) return fail("нет поля " + std::string(key));
  return &*it;
}

// Expects obj to have been checked as an object already. A key holding null is still returned;
// only a missing key gives nullptr.
const Json* maybe(const Json& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  return it == obj.end() ? nullptr : &*it;
}

// The upper bound is inclusive: with max 255, 255 passes and 256 fails. This check is what makes
// the narrowing casts in the callers lossless.
Result<std::uint64_t> as_width(const Json& v, std::string_view key, std::uint64_t max) {
  ZAVC_ASSIGN_OR_RETURN(auto n, json::as_u64(v, key));
  if (n > max) return std::unexpected(bad(key));
  return n;
}

Result<std::uint32_t> as_u32(const Json& v, std::string_view key) {
  ZAVC_ASSIGN_OR_RETURN(auto n, as_width(v, key, UINT32_MAX));
  return static_cast<std::uint32_t>(n);
}

Result<bool> as_bool(const Json& v, std::string_view key) {
  if (!v.is_boolean()) return std::unexpected(bad(key));
  return v.get<bool>();
}

// A single bad element fails the whole list; nothing is skipped or clamped.
Result<std::vector<std::uint32_t>> as_ids(const Json& v, std::string_view key) {
  if (!v.is_array()) return std::unexpected(bad(key));
  std::vector<std::uint32_t> out;
  for (const auto& x : v) {
    ZAVC_ASSIGN_OR_RETURN(auto n, as_u32(x, key));
    out.push_back(n);
  }
  return out;
}

Result<std::vector<std::uint8_t>> as_bytes(const Json& v, std::string_view key) {
  if (!v.is_array()) return std::unexpected(bad(key));
  std::vector<std::uint8_t> out;
  for (const auto& x : v) {
    ZAVC_ASSIGN_OR_RETURN(auto n, as_width(x, key, 255));
    out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

// Optional fields: missing gives the default, a wrong kind fails.
template <class T, class F>
Result<void> opt(const Json& obj, std::string_view key, T& out, F convert) {
  // When the key is missing, out is not touched, so the default is whatever the struct was
  // initialised with.
  if (const Json* v = maybe(obj, key)) {
    ZAVC_ASSIGN_OR_RETURN(out, convert(*v, key));
  }
  return {};
}

Result<std::string> str(const Json& v, std::string_view key) { return json::as_string(v, key); }
Result<std::uint64_t> u64(const Json& v, std::string_view key) { return json::as_u64(v, key); }

// Required fields: missing or of a wrong kind fails.
template <class T, class F>
Result<void> req(const Json& obj, std::string_view key, T& out, F convert) {
  ZAVC_ASSIGN_OR_RETURN(auto v, need(obj, key));
  ZAVC_ASSIGN_OR_RETURN(out, convert(*v, key));
  return {};
}

// One unreadable message fails its chat and with it the entire store. load() then sets the file
// aside, so a partly read history is never taken for the full one.
Result<Msg> read_msg(const Json& j) {
  if (!j.is_object()) return fail("сообщение не объект");
  Msg m;
  ZAVC_TRY(req(j, "id", m.id, str));
  ZAVC_TRY(req(j, "from", m.from, as_u32));
  ZAVC_TRY(req(j, "at_ms", m.at_ms, u64));
  ZAVC_TRY(req(j, "text", m.text, str));
  ZAVC_TRY(opt(j, "system", m.system, as_bool));
  // A missing state keeps the struct's default, while an unknown word is an error.
  if (const Json* st = maybe(j, "state")) {
    ZAVC_ASSIGN_OR_RETURN(auto s, str(*st, "state"));
    if (s == "Pending")
      m.state = MsgState::Pending;
    else if (s == "Sent")
      m.state = MsgState::Sent;
    else if (s == "Failed")
      m.state = MsgState::Failed;
    else
      return std::unexpected(bad("state"));
  }
  ZAVC_TRY(opt(j, "error", m.error, str));
  ZAVC_TRY(opt(j, "sent_to", m.sent_to, as_ids));
  ZAVC_TRY(opt(j, "delivered", m.delivered, as_ids));
  ZAVC_TRY(opt(j, "read", m.read, as_ids));
  ZAVC_TRY(opt(j, "read_sent", m.read_sent, as_bool));
  // Here null counts as no voice, though for the fields read through opt() it is passed to the
  // converter.
  if (const Json* v = maybe(j, "voice"); v && !v->is_null()) {
    if (!v->is_object()) return std::unexpected(bad("voice"));
    Voice voice;
    ZAVC_TRY(req(*v, "file", voice.file, str));
    ZAVC_TRY(req(*v, "duration_ms", voice.duration_ms, as_u32));
    ZAVC_TRY(opt(*v, "waveform", voice.waveform, as_bytes));
    // A name that would reach outside the voice folder is dropped, not
    // followed; the message itself stays.
    if (is_safe_voice_file(voice.file)) m.voice = std::move(voice);
  }
  ZAVC_TRY(opt(j, "edited", m.edited, as_bool));
  return m;
}

// Only the id, the members and the messages are required; messages keep the order they have in the
// file.
Result<Chat> read_chat(const Json& j) {
  if (!j.is_object()) return fail("чат не объект");
  Chat c;
  ZAVC_TRY(req(j, "id", c.id, str));
  ZAVC_TRY(opt(j, "title", c.title, str));
  ZAVC_TRY(req(j, "members", c.members, as_ids));
  ZAVC_TRY(opt(j, "owner", c.owner, as_u32));
  ZAVC_TRY(opt(j, "version", c.version, u64));
  ZAVC_ASSIGN_OR_RETURN(auto msgs, need(j, "messages"));
  if (!msgs->is_array()) return std::unexpected(bad("messages"));
  for (const auto& m : *msgs) {
    ZAVC_ASSIGN_OR_RETURN(auto msg, read_msg(m));
    c.messages.push_back(std::move(msg));
  }
  ZAVC_TRY(opt(j, "unread", c.unread, as_u32));
  ZAVC_TRY(opt(j, "request", c.request, as_bool));
  ZAVC_TRY(opt(j, "left", c.left, as_bool));
  ZAVC_TRY(opt(j, "updated_ms", c.updated_ms, u64));
  return c;
}

// The free name "<base>.broken", then "<base>.broken.1", ".2", ...
fs::path free_backup_name(const fs::path& file) {
  fs::path first = file;
  first += ".broken";
  std::error_code ec;
  // An error from exists() counts as a taken name, so a name is returned early only when it is
  // known to be free.
  if (!fs::exists(first, ec) && !ec) return first;
  for (unsigned n = 1;; ++n) {
    fs::path p = first;
    p += "." + std::to_string(n);
    if (!fs::exists(p, ec) && !ec) return p;
    // Bounds the search, which would otherwise never end if exists() kept reporting an error.
    if (n > 100000) return p;
  }
}

// The file's bytes past the sealed-file check; nothing when it is missing.
std::optional<Result<std::string>> read_unsealed(const fs::path& file) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link with no target counts as present and fails
  // in the read instead of passing for a missing file.
  if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
  auto raw = core::read_file(file);
  if (!raw) return Result<std::string>(std::unexpected(raw.error()));
  auto plain = sign::sealed::unseal(*raw);
  if (!plain) return Result<std::string>(std::unexpected(plain.error()));
  std::string copy = *plain;
  // The buffer from unseal is wiped once the text is copied; the returned string is the caller's
  // to handle.
  sign::wipe(*plain);
  return Result<std::string>(std::move(copy));
}

}  // namespace

// The name must stay a single component of the voice folder's path. Any ".." is refused, even
// inside a name: "../x" and "a..b" both fail, while "a.b" passes.
bool is_safe_voice_file(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string to_json(const Store& s) {
  Json j = Json::object();
  Json chats = Json::array();
  for (const auto& c : s.chats) chats.push_back(chat_json(c));
  j["chats"] = std::move(chats);
  j["blocked"] = ids(s.blocked);
  return json::dump(j);
}

std::string outbox_to_json(const std::vector<Ctrl>& outbox) {
  Json a = Json::array();
  for (const auto& c : outbox) {
    Json j = Json::object();
    j["to"] = c.to;
    j["plain"] = c.plain;
    a.push_back(std::move(j));
  }
  return json::dump(a);
}

std::string meta_to_json(const VoiceMeta& m) {
  Json j = Json::object();
  j["duration_ms"] = m.duration_ms;
  j["waveform"] = bytes(m.waveform);
  return json::dump(j);
}

// A missing "chats" or "blocked" leaves that list empty; a wrong kind anywhere fails the whole
// text, and no partial Store is returned.
Result<Store> from_json(std::string_view text) {
  ZAVC_ASSIGN_OR_RETURN(auto j, json::parse_strict(text));
  if (!j.is_object()) return fail("ожидался объект");
  Store s;
  if (const Json* chats = maybe(j, "chats")) {
    if (!chats->is_array()) return std::unexpected(bad("chats"));
    for (const auto& c : *chats) {
      ZAVC_ASSIGN_OR_RETURN(auto chat, read_chat(c));
      s.chats.push_back(std::move(chat));
    }
  }
  ZAVC_TRY(opt(j, "blocked", s.blocked, as_ids));
  return s;
}

// Both fields are required in every entry, and one bad entry fails the whole queue.
Result<std::vector<Ctrl>> outbox_from_json(std::string_view text) {
  ZAVC_ASSIGN_OR_RETURN(auto j, json::parse_strict(text));
  if (!j.is_array()) return fail("ожидался список");
  std::vector<Ctrl> out;
  for (const auto& e : j) {
    if (!e.is_object()) return fail("запись не объект");
    Ctrl c;
    ZAVC_TRY(req(e, "to", c.to, as_u32));
    ZAVC_TRY(req(e, "plain", c.plain, str));
    out.push_back(std::move(c));
  }
  return out;
}

// The waveform is required here, unlike in a message's voice object, where it may be missing.
Result<VoiceMeta> meta_from_json(std::string_view text) {
  ZAVC_ASSIGN_OR_RETURN(auto j, json::parse_strict(text));
  if (!j.is_object()) return fail("ожидался объект");
  VoiceMeta m;
  ZAVC_TRY(req(j, "duration_ms", m.duration_ms, as_u32));
  ZAVC_TRY(req(j, "waveform", m.waveform, as_bytes));
  return m;
}

// False means that the file is still under its old name; load() turns that into a write-blocked
// flag.
bool set_aside(const fs::path& file) {
  std::error_code ec;
  fs::rename(file, free_backup_name(file), ec);
  return !ec;
}

// Never fails as a whole: a missing or unreadable file gives an empty part of the result. The
// chats and the outbox are handled separately, so damage to one does not cost the other.
Loaded load(const fs::path& dir) {
  Loaded out;
  const fs::path store_path = dir / k_store_file;
  if (auto bytes = read_unsealed(store_path)) {
    if (!*bytes) {
      ZLOG_WARN(k_target, "чаты не прочитаны — файл отложен", log::kv("error", bytes->error().full()));
      out.store_damaged = true;
      // If the damaged file could not be moved, saving under the same name would replace the only
      // copy. The flag tells the caller so.
      out.store_write_blocked = !set_aside(store_path);
    } else if (auto parsed = from_json(**bytes); !parsed) {
      ZLOG_WARN(k_target, "чаты не раскрылись — файл отложен", log::kv("error", parsed.error().full()));
      out.store_damaged = true;
      out.store_write_blocked = !set_aside(store_path);
    } else {
      out.store = std::move(*parsed);
    }
  }
  // Queued payloads are not dropped silently either: a damaged outbox is
  // kept beside the new one.
  const fs::path outbox_path = dir / k_outbox_file;
  if (auto bytes = read_unsealed(outbox_path)) {
    // Folds a failed read and a failed parse into one result, so both take the same path below.
    Result<std::vector<Ctrl>> parsed = *bytes ? outbox_from_json(**bytes) : std::unexpected(bytes->error());
    if (parsed) {
      out.outbox = std::move(*parsed);
    } else {
      ZLOG_WARN(k_target, "очередь сообщений не прочитана — файл отложен", log::kv("error", parsed.error().full()));
      out.outbox_write_blocked = !set_aside(outbox_path);
    }
  }
  return out;
}

Result<void> write_atomic(const fs::path& path, std::string_view bytes) {
  // Mode 0600 lets only the owning user read and write the file.
  return core::write_file_atomic(path, bytes, 0600);
}

// The pointer leads into the vector and is no longer valid once a chat is added or removed.
Chat* find_chat(std::vector<Chat>& chats, std::string_view id) {
  for (auto& c : chats)
    if (c.id == id) return &c;
  return nullptr;
}

const Chat* find_chat(const std::vector<Chat>& chats, std::string_view id) {
  for (const auto& c : chats)
    if (c.id == id) return &c;
  return nullptr;
}

// Peer 42 gives "p:42". Group chats start with "g:", so the two kinds of id cannot collide.
std::string direct_id(std::uint32_t peer) { return "p:" + std::to_string(peer); }

// Finds or creates. An existing chat is returned unchanged, so request and now_ms matter only for
// a new one. The reference holds until the list next changes.
Chat& direct_chat(std::vector<Chat>& chats, std::uint32_t peer, bool request, std::uint64_t now_ms) {
  const std::string id = direct_id(peer);
  if (Chat* c = find_chat(chats, id)) return *c;
  Chat c;
  c.id = id;
  c.members = {peer};
  c.request = request;
  c.updated_ms = now_ms;
  chats.push_back(std::move(c));
  return chats.back();
}

namespace {
void cap_messages(Chat& c) {
  // Drops from the front, where the earliest appended messages are; three over the limit means
  // that the first three go.
  if (c.messages.size() > k_max_messages)
    c.messages.erase(c.messages.begin(),
                     c.messages.begin() + static_cast<std::ptrdiff_t>(c.messages.size() - k_max_messages));
}
}  // namespace

// False means no such chat or an id already present, so the same message arriving twice is kept
// once. The search covers only stored messages; an id that cap_messages has dropped is no longer
// recognised.
bool append_message(std::vector<Chat>& chats, std::string_view chat_id, Msg msg, bool keep_unread) {
  Chat* c = find_chat(chats, chat_id);
  if (c == nullptr) return false;
  for (const auto& m : c->messages)
    if (m.id == msg.id) return false;
  // A late message with an older time does not move the chat back: at 5000, one stamped 3000
  // leaves it at 5000.
  c->updated_ms = std::max(c->updated_ms, msg.at_ms);
  // System messages never raise the count, whatever keep_unread says.
  if (!keep_unread && !msg.system) ++c->unread;
  c->messages.push_back(std::move(msg));
  cap_messages(*c);
  return true;
}

// Writing to a chat accepts it: request is cleared, so from_stranger() in receive.cpp stops
// treating the peer as unknown. The unread count is not touched and ids are not compared.
void append_own(std::vector<Chat>& chats, std::string_view chat_id, Msg msg) {
  Chat* c = find_chat(chats, chat_id);
  if (c == nullptr) return;
  c->updated_ms = std::max(c->updated_ms, msg.at_ms);
  c->request = false;
  c->messages.push_back(std::move(msg));
  cap_messages(*c);
}

// Blocking twice leaves one entry. The direct chat goes as well, but group chats with this user
// stay; open_mail() checks the list before anything else in an item.
void block_user(Store& s, std::uint32_t id) {
  if (std::find(s.blocked.begin(), s.blocked.end(), id) == s.blocked.end()) s.blocked.push_back(id);
  delete_chat(s, direct_id(id));
}

// An unknown id changes nothing. Pointers from find_chat must not be used afterwards.
void delete_chat(Store& s, std::string_view chat_id) {
  std::erase_if(s.chats, [&](const Chat& c) { return c.id == chat_id; });
}

// direct_chat() stores the peer as the sole member, so the first one is the peer. Groups and chats
// without members give nullopt.
std::optional<std::uint32_t> direct_peer(const Chat& chat) {
  if (chat.id.starts_with("g:") || chat.members.empty()) return std::nullopt;
  return chat.members.front();
}

}  // namespace store
}  // namespace zavc::messenger
