// The messenger's records (chats, messages, outbox entries) and the two
// files that mirror them: messages.json and messages-outbox.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::messenger {

enum class MsgState : std::uint8_t { Pending, Sent, Failed };

struct Voice {
  std::string file;  // a name in the voice folder
  std::uint32_t duration_ms = 0;
  std::vector<std::uint8_t> waveform;
  bool operator==(const Voice&) const = default;
};

struct Msg {
  std::string id;  // 32 lower-case hex digits
  std::uint32_t from = 0;
  std::uint64_t at_ms = 0;
  std::string text;
  bool system = false;
  MsgState state = MsgState::Pending;
  std::string error;
  std::vector<std::uint32_t> sent_to;
  std::vector<std::uint32_t> delivered;
  std::vector<std::uint32_t> read;
  bool read_sent = false;
  std::optional<Voice> voice;
  bool edited = false;
  bool operator==(const Msg&) const = default;
};

struct Chat {
  std::string id;  // "p:<peer>" or "g:<32 hex>"
  std::string title;
  std::vector<std::uint32_t> members;
  std::uint32_t owner = 0;
  std::uint64_t version = 0;
  std::vector<Msg> messages;
  std::uint32_t unread = 0;
  bool request = false;
  bool left = false;
  std::uint64_t updated_ms = 0;
  bool operator==(const Chat&) const = default;
};

struct Store {
  std::vector<Chat> chats;
  std::vector<std::uint32_t> blocked;
  bool operator==(const Store&) const = default;
};

// One outbox entry: an encoded MailPlain (lower-case hex) for one device.
struct Ctrl {
  std::uint32_t to = 0;
  std::string plain;
  bool operator==(const Ctrl&) const = default;
};

struct VoiceMeta {
  std::uint32_t duration_ms = 0;
  std::vector<std::uint8_t> waveform;
};

// The kind of errors that mean "the server cannot be reached now": the work
// is kept for a later pass.
enum class MessengerError : std::uint8_t { ServerUnavailable };
Error server_unavailable(std::string text);
bool is_server_unavailable(const Error& e);

inline constexpr std::size_t k_max_messages = 2000;
inline constexpr std::string_view k_store_file = "messages.json";
inline constexpr std::string_view k_outbox_file = "messages-outbox.json";

namespace store {

std::string to_json(const Store& s);
std::string outbox_to_json(const std::vector<Ctrl>& outbox);
std::string meta_to_json(const VoiceMeta& m);
Result<Store> from_json(std::string_view text);
Result<std::vector<Ctrl>> outbox_from_json(std::string_view text);
Result<VoiceMeta> meta_from_json(std::string_view text);

// A voice file name that stays inside the voice folder.
bool is_safe_voice_file(std::string_view name);

struct Loaded {
  Store store;
  std::vector<Ctrl> outbox;
  // A damaged file could not be moved aside: it must not be overwritten.
  bool store_write_blocked = false;
  bool outbox_write_blocked = false;
  // The chats file was damaged: what it referred to is not known.
  bool store_damaged = false;
};
// Moves a damaged file to the first free "<name>.broken", "<name>.broken.1",
// ... so no later write replaces it; false when it is still in place.
bool set_aside(const std::filesystem::path& file);

// Never fails: a damaged file is moved to "<name>.broken" (or
// "<name>.broken.N" when earlier backups exist) and logged.
Loaded load(const std::filesystem::path& dir);

// Whole-file replacement: a private temp file, fsync, rename.
Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);

Chat* find_chat(std::vector<Chat>& chats, std::string_view id);
const Chat* find_chat(const std::vector<Chat>& chats, std::string_view id);
std::string direct_id(std::uint32_t peer);
Chat& direct_chat(std::vector<Chat>& chats, std::uint32_t peer, bool request, std::uint64_t now_ms);
bool append_message(std::vector<Chat>& chats, std::string_view chat_id, Msg msg, bool keep_unread);
// An own message: no duplicate check, unread untouched, request cleared.
void append_own(std::vector<Chat>& chats, std::string_view chat_id, Msg msg);
void block_user(Store& s, std::uint32_t id);
void delete_chat(Store& s, std::string_view chat_id);
std::optional<std::uint32_t> direct_peer(const Chat& chat);

}  // namespace store
}  // namespace zavc::messenger
