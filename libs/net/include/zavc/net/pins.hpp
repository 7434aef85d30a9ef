// Pinned host keys (trust on first use): DeviceId -> device key, kept in
// known_hosts.txt, one "ID hexkey" line per pin in ascending ID order. A pin
// made by a session this computer opened carries a third word, "session"
// (readers of the two-word form skip it); other pins (a mail sender's key)
// have none.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::net {

using Key32 = std::array<std::uint8_t, 32>;

enum class PinCheck { New = 0, Same = 1, Changed = 2 };
// Who pins: the connect flow for a session to the host, or anyone else.
enum class PinSource { Other, Session };

// Hex text to bytes; an odd length or a non-hex character is an error.
Result<std::vector<std::uint8_t>> decode_hex_key(std::string_view hex);
// The pins of a file's text; malformed lines are skipped, a later line for
// the same ID wins.
std::map<std::uint32_t, Key32> parse_pins(std::string_view text);
// The IDs of the same text whose pin a session made.
std::set<std::uint32_t> parse_session_pins(std::string_view text);

class KeyPins {
 public:
  explicit KeyPins(std::optional<std::filesystem::path> file = std::nullopt) : file_(std::move(file)) {}
  // Reads the file; an unreadable or non-UTF-8 file gives no pins.
  void load();
  std::optional<Key32> get(std::uint32_t id) const;
  // Pins a new ID (rewriting the file atomically) or compares with the pin;
  // a session marks a pin it finds the same as its own.
  PinCheck check_and_pin(std::uint32_t id, const Key32& key, PinSource source = PinSource::Other);
  std::map<std::uint32_t, Key32> snapshot() const;
  // True when a session pinned this key: a host this computer connected to.
  bool pinned_by_session(const Key32& key) const;
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  std::optional<std::filesystem::path> file_;
  void save_locked() const;

  mutable std::mutex mutex_;
  std::map<std::uint32_t, Key32> table_;
  std::set<std::uint32_t> sessions_;
};

}  // namespace zavc::net
