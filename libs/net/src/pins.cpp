// Pinned host keys and their file.
#include "zavc/net/pins.hpp"

#include <fmt/format.h>

#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/text.hpp"

namespace zavc::net {

namespace {

// The newline is left out because lines are split before words are; '\r' is in, so a file with
// CRLF line ends reads the same.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Takes decimal digits with an optional plus: "+7" and "007" both give 7, while "-7", "+" and
// "4294967296" give nothing.
std::optional<std::uint32_t> parse_id(std::string_view w) {
  if (!w.empty() && w.front() == '+') w.remove_prefix(1);
  if (w.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Checked after every digit, so v is at most 4294967295 before the next multiplication and the
    // 64-bit sum can't overflow.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Reports the first bad character and its place counted from 1: "12x4" names x at place 3.
// Characters outside printable ASCII are shown as \x and two hex digits. An empty string passes as
// an empty key, so the length is left to the caller.
Result<std::vector<std::uint8_t>> decode_hex_key(std::string_view hex) {
  if (hex.size() % 2 != 0) return fail("нечётное число цифр");
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (hex::digit_value(hex[i]) < 0) {
      const unsigned char c = static_cast<unsigned char>(hex[i]);
      const std::string shown = c >= 0x20 && c < 0x7f ? std::string(1, hex[i]) : fmt::format("\\x{:02x}", c);
      return fail(fmt::format("недопустимый знак {} на месте {}", shown, i + 1));
    }
  }
  return *hex::decode(hex);
}

namespace {

constexpr std::string_view k_session_word = "session";

// Calls `pin` for every well-formed line: its ID, key and whether its third
// word marks a session's pin.
template <class F>
void for_each_pin(std::string_view text, F pin) {
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line needs no newline: without one the rest becomes empty and the loop ends after
    // it.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // Stops at three words; whatever follows on the line is ignored.
    while (i < line.size() && words.size() < 3) {
      while (i < line.size() && is_space(line[i])) ++i;
      std::size_t start = i;
      while (i < line.size() && !is_space(line[i])) ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.size() < 2) continue;
    auto id = parse_id(words[0]);
    auto key = decode_hex_key(words[1]);
    // A malformed line is skipped by itself and the remaining pins still load.
    if (!id || !key || key->size() != 32) continue;
    Key32 k{};
    std::copy(key->begin(), key->end(), k.begin());
    pin(*id, k, words.size() > 2 && words[2] == k_session_word);
  }
}

}  // namespace

// If an ID appears twice, the later line wins.
std::map<std::uint32_t, Key32> parse_pins(std::string_view text) {
  std::map<std::uint32_t, Key32> pins;
  for_each_pin(text, [&](std::uint32_t id, const Key32& key, bool) { pins[id] = key; });
  return pins;
}

// Follows the same rule as parse_pins: the last line for an ID decides. A session line for 5
// followed by a plain line for 5 leaves 5 unmarked, which is why the erase is needed.
std::set<std::uint32_t> parse_session_pins(std::string_view text) {
  std::set<std::uint32_t> ids;
  for_each_pin(text, [&](std::uint32_t id, const Key32&, bool session) {
    if (session) {
      ids.insert(id);
    } else {
      ids.erase(id);
    }
  });
  return ids;
}

// A file that can't be read, or isn't valid UTF-8, leaves the current pins as they are. Parsing
// happens before the lock, and both tables change under one lock, so readers don't see new keys
// with old session marks.
void KeyPins::load() {
  if (!file_) return;
  auto content = core::read_file(*file_, 16u << 20);
  if (!content || !text::is_valid_utf8(*content)) return;
  auto pins = parse_pins(*content);
  auto sessions = parse_session_pins(*content);
  std::lock_guard lock(mutex_);
  table_ = std::move(pins);
  sessions_ = std::move(sessions);
}

std::optional<Key32> KeyPins::get(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto it = table_.find(id);
  if (it == table_.end()) return std::nullopt;
  return it->second;
}

std::map<std::uint32_t, Key32> KeyPins::snapshot() const {
  std::lock_guard lock(mutex_);
  return table_;
}

bool KeyPins::pinned_by_session(const Key32& key) const {
  std::lock_guard lock(mutex_);
  for (std::uint32_t id : sessions_) {
    if (auto it = table_.find(id); it != table_.end() && it->second == key) return true;
  }
  return false;
}

// Pins a key on first sight and compares from then on. A different key gives Changed and the
// stored one stays; nothing here replaces it. Lookup and insertion share one lock, so two first
// sightings of an ID can't both be New.
PinCheck KeyPins::check_and_pin(std::uint32_t id, const Key32& key, PinSource source) {
  std::lock_guard lock(mutex_);
  const bool session = source == PinSource::Session;
  if (auto it = table_.find(id); it != table_.end()) {
    if (it->second != key) return PinCheck::Changed;
    // insert reports true only when the mark is new, so repeated checks don't rewrite the file. A
    // later check from another source doesn't take the mark away.
    if (session && sessions_.insert(id).second) save_locked();
    return PinCheck::Same;
  }
  table_.emplace(id, key);
  if (session) sessions_.insert(id);
  save_locked();
  return PinCheck::New;
}

// The caller must already hold mutex_, since both tables are read here.
void KeyPins::save_locked() const {
  if (!file_) return;
  std::string text;
  for (const auto& [pid, pkey] : table_) {
    // Writes what for_each_pin reads back: the ID, 64 hex digits for the 32-byte key, and the
    // third word only for a session's pin.
    text += fmt::format("{} {}", pid, hex::encode(pkey));
    if (sessions_.contains(pid)) text += fmt::format(" {}", k_session_word);
    text += '\n';
  }
  // Written whole to a temp file and renamed, so a crash never leaves a
  // half-written pins file; errors keep the pin in memory only.
  std::error_code ec;
  if (file_->has_parent_path()) std::filesystem::create_directories(file_->parent_path(), ec);
  (void)core::write_file_atomic(*file_, text, 0600);
}

}  // namespace zavc::net
