// The command line: launch options, connection-mode words and the usage text.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/core/test_hooks.hpp"

namespace zavc::main {

// The default way of reaching another computer; stored in one byte.
enum class ConnectMode : std::uint8_t { Auto = 0, Lan = 1, DirectIp = 2, Fallback = 3 };

struct LaunchOptions {
  std::optional<std::string> cleanup;
  std::optional<std::string> bench;
  std::optional<std::uint32_t> wait_pid;
  // Set by an update's start of the new version: where it says it runs.
  std::optional<int> started_fd;
  bool selftest = false;
  bool console = false;
  bool print_id = false;
  bool uninstall = false;
  bool tray = false;
  bool ip = false;
  bool lan = true;
  bool ip_given = false;
  bool lan_given = false;
  bool mode_given = false;
  ConnectMode mode = ConnectMode::Auto;
  // The test switches, read once at start; the modes hand them down.
  core::TestHooks hooks;
};

// Process-wide: while on, the viewer declares it takes no H.264 frames.
std::atomic<bool>& jpeg_only();

// Mode words after White_Space trimming and Unicode lower-casing.
std::optional<ConnectMode> parse_mode(std::string_view text);

// The ten-line usage text, no line feed after the last line.
const std::string& usage_text();

inline constexpr std::string_view k_default_bench_file = "zavc-bench.txt";
inline constexpr std::string_view k_dht_note =
    "--dht: DHT в программе больше нет — его трафик VPN принимали за торрент";

// Reads the arguments after the program's own path. A usage error (help
// included) comes back as the error whose text opens the usage message.
// Notes (the --dht one) go to `notes`, one line each, as they are met.
Result<LaunchOptions> parse_args(const std::vector<std::string>& args, std::string* notes = nullptr);

// "{error}\n\n{usage}": what a usage error shows.
std::string usage_message(const Error& error);

}  // namespace zavc::main
