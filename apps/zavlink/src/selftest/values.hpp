// The self-test's small rules as plain functions: durations, rights masks,
// test bytes, tone margins, the host's request line and the switches read
// from the environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/proto/pairing.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::selftest {

using Instant = std::chrono::steady_clock::time_point;

// Whole milliseconds from `from` to `to`; 0 when negative.
std::uint64_t whole_ms(Instant from, Instant to);
std::uint64_t ms_since(Instant from);

// True only when the variable's value is exactly "1".
bool env_is_one(const char* value);

// The route's name as the lines print it: "Server", "Lan", …
std::string route_name(proto::DiscoveryMode mode);

// "[хост] запрос от {} ({}), код {}" without the line end: the ID in display
// form, or "ключ " and the key text when the request has none.
std::string host_request_line(std::optional<std::uint32_t> device_id, std::string_view key_text, bool direct,
                              std::string_view code);

// Screen, control and files of a files-only grant are exactly files.
bool files_only_rights(std::uint64_t rights);
// A call grant holds exactly files and call.
bool call_rights(std::uint64_t rights);
// "0x…" in lowercase.
std::string hex_number(std::uint64_t value);

// n bytes, byte i the top 8 bits of the wrapping product i × 0x9E3779B1.
std::vector<std::uint8_t> test_bytes(std::size_t n);

// Goertzel power at 48 kHz; 0 for an empty block.
double tone_power(std::span<const float> samples, double freq);
// a > factor × b.
bool dominates(double a, double b, double factor);
// The call check's verdict on what the host played: the stronger of 440
// and 660 Hz (660 on a tie) must not beat 880 Hz, and an empty recording
// means nothing was heard.
bool host_hears_client(std::span<const float> samples);
// Samples whose absolute value is above 0.05.
std::size_t loud_samples(std::span<const float> samples);
inline constexpr std::size_t k_loud_needed = 24001;

// Control came back early: whole seconds, plus one from 0.75 s of a
// fraction on, below 2.
bool control_back_too_early(std::chrono::nanoseconds waited);
// Seconds with one decimal: "1.8".
std::string seconds_one_decimal(std::chrono::nanoseconds waited);

// The session information as the checks read it.
struct HostInfo {
  bool input = false, clipboard = false, files = false, chat = false, files2 = false, audio = false, text = false;
  bool v18 = false, v21 = false;
  std::vector<wire::MonitorInfo> monitors;
  std::uint8_t current = 0;
};
HostInfo host_info(const wire::hm::SessionInfo& info);
std::string debug_form(const HostInfo& info);

}  // namespace zavc::selftest
