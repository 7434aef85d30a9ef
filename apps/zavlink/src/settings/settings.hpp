// The user's lasting choices and their one store, settings.txt in the data
// folder. There is no shared copy: a writer loads the file, changes the keys
// it owns and saves the whole record, so every other key keeps its value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "main/options.hpp"
#include "zavc/core/error.hpp"

namespace zavc::settings {

using main::ConnectMode;

// The audio settings of calls.
struct VoiceSettings {
  float mic_gain = 1.0f;
  float volume = 1.0f;
  float pc_volume = 1.0f;
  bool noise = true;
  bool agc = true;
  bool echo = true;

  bool operator==(const VoiceSettings&) const = default;
};

struct Settings {
  bool lan = true;
  bool ip = false;
  // Kept for the file format only: always false after reading.
  bool dht2 = false;
  ConnectMode mode = ConnectMode::Auto;
  bool tray = true;
  std::string update_skip;
  bool sound = true;
  bool trusted = true;
  VoiceSettings voice;
  bool compact = false;
  bool panel_mini = false;
  bool overlay = true;
  bool overlay_always = false;
  std::uint8_t overlay_corner = 0;
  std::int32_t overlay_x = 16;
  std::int32_t overlay_y = 16;
  std::uint8_t overlay_monitor = 0;
  std::optional<std::pair<std::int32_t, std::int32_t>> panel_pos;
  bool call_labels = false;
  std::uint8_t presence = 0;

  bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view k_settings_file = "settings.txt";
inline constexpr std::int32_t k_overlay_offset_limit = 10000;
inline constexpr std::int32_t k_panel_pos_limit = 100000;

// Exactly "auto", "lan", "ip", "dht".
std::optional<ConnectMode> parse_mode_word(std::string_view text);
std::string_view mode_word(ConnectMode mode);
// An optional sign and decimal digits that fit 32 bits, clamped to
// ±10000; anything else keeps `current`.
std::int32_t parse_clamped_int(std::string_view text, std::int32_t current);

// The file's text to a record: never fails, unknown keys and bad values
// fall back as each key's rule says.
Settings parse_settings(std::string_view text);
// The record in the file's fixed layout: a header and 25 key lines.
std::string format_settings(const Settings& settings);

// Defaults when the file is missing or unreadable.
Settings load_settings(const std::filesystem::path& data_dir);
// The file as it is now, defaults when it is missing; nothing when it is
// there but cannot be read, so that a writer keeps what it knows rather
// than writing defaults over it.
std::optional<Settings> read_settings_now(const std::filesystem::path& data_dir);
// Creates the data folder (0700) when missing and replaces the file
// atomically, so a failed write leaves the old settings whole.
Result<void> save_settings(const Settings& settings, const std::filesystem::path& data_dir);
// The run's values: the file's, with the command line's --no-lan, --ip and
// --mode laid over them (for this run only; never saved as such).
main::LaunchOptions with_saved_defaults(main::LaunchOptions options, const Settings& settings);

// Load, let `change` set the caller's keys, save; nothing is written when
// the change left the record as read.
Result<void> update_settings(const std::filesystem::path& data_dir, const std::function<void(Settings&)>& change);

}  // namespace zavc::settings
