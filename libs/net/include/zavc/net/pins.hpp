// Host key pins: the key first seen for each device ID (trust on first
// use), kept in known_hosts.txt as "<id> <64 hex digits>" lines.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace zavc::net::pins {

using Key32 = std::array<std::uint8_t, 32>;

enum class PinResult { New = 0, Same = 1, Changed = 2 };

class KeyPins {
 public:
  // Pins in memory only.
  KeyPins() = default;
  // Pins backed by a file; an unreadable file gives an empty table.
  static KeyPins load(const std::filesystem::path& file);
  KeyPins(KeyPins&& o) noexcept : file_(std::move(o.file_)), table_(std::move(o.table_)) {}

  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  friend std::optional<Key32> get(const KeyPins&, std::uint32_t);
  friend PinResult check_and_pin(KeyPins&, std::uint32_t, const Key32&);
  std::optional<std::filesystem::path> file_;
  std::map<std::uint32_t, Key32> table_;
  mutable std::mutex mutex_;
};

// The file's lines as pins (damaged lines skipped, later lines win).
std::map<std::uint32_t, Key32> parse_file(std::string_view text);

std::optional<Key32> get(const KeyPins& pins, std::uint32_t id);
// New pins are written to the file at once; a write error keeps the pin in
// memory and the next new pin writes the file again. A pin never changes.
PinResult check_and_pin(KeyPins& pins, std::uint32_t id, const Key32& key);

}  // namespace zavc::net::pins
