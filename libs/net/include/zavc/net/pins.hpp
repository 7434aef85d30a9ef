// Pinned host keys (trust on first use): DeviceId -> device key, kept in
// known_hosts.txt, one "ID hexkey" line per pin in ascending ID order.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "zavc/core/error.hpp"

namespace zavc::net {

using Key32 = std::array<std::uint8_t, 32>;

enum class PinCheck { New = 0, Same = 1, Changed = 2 };

// Hex text to bytes; an odd length or a non-hex character is an error.
Result<std::vector<std::uint8_t>> decode_hex_key(std::string_view hex);
// The pins of a file's text; malformed lines are skipped, a later line for
// the same ID wins.
std::map<std::uint32_t, Key32> parse_pins(std::string_view text);

class KeyPins {
 public:
  explicit KeyPins(std::optional<std::filesystem::path> file = std::nullopt) : file_(std::move(file)) {}
  // Reads the file; an unreadable or non-UTF-8 file gives no pins.
  void load();
  std::optional<Key32> get(std::uint32_t id) const;
  // Pins a new ID (rewriting the file atomically) or compares with the pin.
  PinCheck check_and_pin(std::uint32_t id, const Key32& key);
  std::map<std::uint32_t, Key32> snapshot() const;
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  std::optional<std::filesystem::path> file_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Key32> table_;
};

}  // namespace zavc::net
