/*
 * Holds the small calculations and text forms that the self-test's checks rest on, kept free of
 * shared state. Apart from ms_since, which reads the clock, results depend on the arguments alone,
 * so limits can be tested without a session.
 */
#include "selftest/values.hpp"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "zavc/audio/tone.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::selftest {

// A backward span gives 0, since a negative count would turn into a huge unsigned number. Part
// milliseconds are dropped: 1.9 ms gives 1.
std::uint64_t whole_ms(Instant from, Instant to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

std::uint64_t ms_since(Instant from) { return whole_ms(from, std::chrono::steady_clock::now()); }

// The null check comes first because a string_view must not be built from a null pointer.
bool env_is_one(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

std::string route_name(proto::DiscoveryMode mode) {
  switch (mode) {
    case proto::DISCOVERY_MODE_SERVER:
      return "Server";
    case proto::DISCOVERY_MODE_LAN:
      return "Lan";
    case proto::DISCOVERY_MODE_DIRECT_IP:
      return "DirectIp";
    case proto::DISCOVERY_MODE_FALLBACK:
      return "Fallback";
    default:
      return "Unspecified";
  }
}

std::string host_request_line(std::optional<std::uint32_t> device_id, std::string_view key_text, bool direct,
                              std::string_view code) {
  const std::string who = device_id ? sign::device_id::fmt(*device_id) : fmt::format("ключ {}", key_text);
  return fmt::format("[хост] запрос от {} ({}), код {}", who, direct ? "Direct" : "Server", code);
}

// Bit 3 must be set and bits 0 and 1 clear; other bits are not compared. 0xC & 0xB is 0x8 and
// passes, 0x9 & 0xB is 0x9 and does not.
bool files_only_rights(std::uint64_t rights) { return (rights & 0b1011) == 0b1000; }
// An exact match, unlike the mask above: 0x19 fails because of its one extra bit.
bool call_rights(std::uint64_t rights) { return rights == 0x18; }
std::string hex_number(std::uint64_t value) { return fmt::format("{:#x}", value); }

std::vector<std::uint8_t> test_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned multiplication wraps at 32 bits by definition, so the same index gives the same
    // byte on any machine.
    const std::uint32_t product = static_cast<std::uint32_t>(i) * 0x9E3779B1u;
    out[i] = static_cast<std::uint8_t>(product >> 24);
  }
  return out;
}

double tone_power(std::span<const float> samples, double freq) {
  if (samples.empty()) return 0.0;
  return audio::goertzel_power(samples, freq);
}

// Multiplying instead of dividing lets b be zero: 1 dominates 0, and 0 does not.
bool dominates(double a, double b, double factor) { return a > factor * b; }

bool host_hears_client(std::span<const float> samples) {
  // Without this, empty input would give three zero powers, and the comparison below would count
  // as heard.
  if (samples.empty()) return false;
  const double p440 = tone_power(samples, 440.0);
  const double p660 = tone_power(samples, 660.0);
  const double stronger = p440 > p660 ? p440 : p660;
  // The client's tone has to be at least as strong as the stronger of the other two; a tie passes.
  return !(stronger > tone_power(samples, 880.0));
}

std::size_t loud_samples(std::span<const float> samples) {
  std::size_t n = 0;
  for (float s : samples) {
    if (std::fabs(s) > 0.05f) ++n;
  }
  return n;
}

// Rounds up from 750 ms and asks for two seconds: 1740 ms counts as 1 and is too early, 1760 ms
// counts as 2 and is not. A negative wait is too early as well.
bool control_back_too_early(std::chrono::nanoseconds waited) {
  if (waited.count() < 0) return true;
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(waited);
  auto fraction = waited - whole;
  std::int64_t count = whole.count();
  if (fraction >= std::chrono::milliseconds(750)) ++count;
  return count < 2;
}

std::string seconds_one_decimal(std::chrono::nanoseconds waited) {
  return fmt::format("{:.1f}", std::chrono::duration<double>(waited).count());
}

// Spreads the flag bits over named fields; any nonzero masked value becomes true. Bit 0x20 is not
// read.
HostInfo host_info(const wire::hm::SessionInfo& info) {
  HostInfo h;
  h.input = info.flags & 0x01;
  h.clipboard = info.flags & 0x02;
  h.files = info.flags & 0x04;
  h.chat = info.flags & 0x08;
  h.files2 = info.flags & 0x10;
  h.audio = info.flags & 0x40;
  h.text = info.flags & 0x80;
  h.v18 = info.more_flags & 0x01;
  h.v21 = info.more_flags & 0x02;
  h.monitors = info.monitors;
  h.current = info.monitor;
  return h;
}

std::string debug_form(const HostInfo& h) {
  std::string monitors;
  for (const auto& m : h.monitors) {
    if (!monitors.empty()) monitors += ", ";
    monitors += fmt::format("MonitorInfo {{ width: {}, height: {}, primary: {}, name: \"{}\" }}", m.width, m.height,
                            m.primary, m.name);
  }
  // Doubled braces print as single ones, since fmt takes a single brace for a placeholder.
  return fmt::format(
      "HostInfo {{ input: {}, clipboard: {}, files: {}, chat: {}, files2: {}, audio: {}, text: {}, v18: {}, v21: {}, "
      "monitors: [{}], current: {} }}",
      h.input, h.clipboard, h.files, h.chat, h.files2, h.audio, h.text, h.v18, h.v21, monitors, h.current);
}

}  // namespace zavc::selftest
