#include "settings/settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "zavc/core/fs.hpp"
#include "zavc/core/text.hpp"

namespace zavc::settings {
namespace {

// An optional sign ("-" only when allowed) and decimal digits, nothing else.
template <typename T>
std::optional<T> parse_decimal(std::string_view s, bool allow_minus) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(value);
}

// from_chars, not strtof: the UI's locale may want a decimal comma.
void read_float(std::string_view s, float& field) {
  if (s.starts_with('+')) s.remove_prefix(1);
  float value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(value)) return;
  field = std::clamp(value, 0.0f, 2.0f);
}

std::uint8_t read_capped(std::string_view s, std::uint8_t over, std::uint8_t cap) {
  const auto value = parse_decimal<std::uint8_t>(s, false);
  if (!value) return 0;
  return *value > over ? cap : *value;
}

std::optional<std::pair<std::int32_t, std::int32_t>> read_pair(std::string_view s) {
  const auto comma = s.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = parse_decimal<std::int32_t>(text::trim(s.substr(0, comma)), true);
  const auto y = parse_decimal<std::int32_t>(text::trim(s.substr(comma + 1)), true);
  if (!x || !y || std::abs(std::int64_t{*x}) > k_panel_pos_limit || std::abs(std::int64_t{*y}) > k_panel_pos_limit) {
    return std::nullopt;
  }
  return std::pair{*x, *y};
}

void set_key(Settings& s, std::string_view key, std::string_view value) {
  const bool flag = value == "1";
  if (key == "lan")
    s.lan = flag;
  else if (key == "ip")
    s.ip = flag;
  else if (key == "mode")
    s.mode = parse_mode_word(value).value_or(ConnectMode::Auto);
  else if (key == "tray")
    s.tray = flag;
  else if (key == "update_skip")
    s.update_skip = std::string(value);
  else if (key == "sound")
    s.sound = flag;
  else if (key == "trusted")
    s.trusted = flag;
  else if (key == "voice_volume")
    read_float(value, s.voice.volume);
  else if (key == "voice_pc_volume")
    read_float(value, s.voice.pc_volume);
  else if (key == "voice_mic_gain")
    read_float(value, s.voice.mic_gain);
  else if (key == "voice_noise")
    s.voice.noise = flag;
  else if (key == "voice_agc")
    s.voice.agc = flag;
  else if (key == "voice_echo")
    s.voice.echo = flag;
  else if (key == "compact")
    s.compact = flag;
  else if (key == "panel_mini")
    s.panel_mini = flag;
  else if (key == "overlay")
    s.overlay = flag;
  else if (key == "overlay_always")
    s.overlay_always = flag;
  else if (key == "overlay_corner")
    s.overlay_corner = read_capped(value, 2, 3);
  else if (key == "overlay_x")
    s.overlay_x = parse_clamped_int(value, s.overlay_x);
  else if (key == "overlay_y")
    s.overlay_y = parse_clamped_int(value, s.overlay_y);
  else if (key == "overlay_monitor")
    s.overlay_monitor = read_capped(value, 16, 16);
  else if (key == "panel_pos")
    s.panel_pos = read_pair(value);
  else if (key == "call_labels")
    s.call_labels = flag;
  else if (key == "presence")
    s.presence = read_capped(value, 1, 2);
}

const char* bit(bool b) { return b ? "1" : "0"; }

std::string two_places(float value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  return ec == std::errc{} ? std::string(buf, end) : std::string("1.00");
}

}  // namespace

std::optional<ConnectMode> parse_mode_word(std::string_view text) {
  if (text == "auto") return ConnectMode::Auto;
  if (text == "lan") return ConnectMode::Lan;
  if (text == "ip") return ConnectMode::DirectIp;
  if (text == "dht") return ConnectMode::Fallback;
  return std::nullopt;
}

std::string_view mode_word(ConnectMode mode) {
  switch (mode) {
    case ConnectMode::Lan:
      return "lan";
    case ConnectMode::DirectIp:
      return "ip";
    case ConnectMode::Fallback:
      return "dht";
    case ConnectMode::Auto:
      break;
  }
  return "auto";
}

std::int32_t parse_clamped_int(std::string_view text, std::int32_t current) {
  const auto value = parse_decimal<std::int32_t>(text::trim(text), true);
  if (!value) return current;
  return std::clamp(*value, -k_overlay_offset_limit, k_overlay_offset_limit);
}

Settings parse_settings(std::string_view text) {
  Settings s;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    set_key(s, text::trim(line.substr(0, eq)), text::trim(line.substr(eq + 1)));
  }
  s.dht2 = false;
  return s;
}

std::string format_settings(const Settings& s) {
  const std::string_view skip = std::string_view(s.update_skip).substr(0, s.update_skip.find('\n'));
  std::string out = "# Zavlink — настройки\n";
  auto line = [&out](std::string_view key, std::string_view value) {
    out.append(key).append("=").append(value).append("\n");
  };
  line("lan", bit(s.lan));
  line("ip", bit(s.ip));
  line("dht2", bit(s.dht2));
  line("mode", mode_word(s.mode));
  line("tray", bit(s.tray));
  line("update_skip", skip.ends_with('\r') ? skip.substr(0, skip.size() - 1) : skip);
  line("sound", bit(s.sound));
  line("trusted", bit(s.trusted));
  line("voice_volume", two_places(s.voice.volume));
  line("voice_pc_volume", two_places(s.voice.pc_volume));
  line("voice_mic_gain", two_places(s.voice.mic_gain));
  line("voice_noise", bit(s.voice.noise));
  line("voice_agc", bit(s.voice.agc));
  line("voice_echo", bit(s.voice.echo));
  line("compact", bit(s.compact));
  line("panel_mini", bit(s.panel_mini));
  line("overlay", bit(s.overlay));
  line("overlay_always", bit(s.overlay_always));
  line("overlay_corner", std::to_string(std::min<unsigned>(s.overlay_corner, 3)));
  line("overlay_x", std::to_string(s.overlay_x));
  line("overlay_y", std::to_string(s.overlay_y));
  line("overlay_monitor", std::to_string(unsigned{s.overlay_monitor}));
  line("panel_pos", s.panel_pos ? std::to_string(s.panel_pos->first) + "," + std::to_string(s.panel_pos->second) : "");
  line("call_labels", bit(s.call_labels));
  line("presence", std::to_string(std::min<unsigned>(s.presence, 2)));
  return out;
}

main::LaunchOptions with_saved_defaults(main::LaunchOptions options, const Settings& settings) {
  if (!options.lan_given) options.lan = settings.lan;
  if (!options.ip_given) options.ip = settings.ip;
  if (!options.mode_given) options.mode = settings.mode;
  return options;
}

Settings load_settings(const std::filesystem::path& data_dir) {
  auto bytes = core::read_file(data_dir / k_settings_file, 1u << 20);
  if (!bytes || !text::is_valid_utf8(*bytes)) return Settings{};
  return parse_settings(*bytes);
}

std::optional<Settings> read_settings_now(const std::filesystem::path& data_dir) {
  const auto path = data_dir / k_settings_file;
  auto bytes = core::read_file(path, 1u << 20);
  if (!bytes) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec)) ? std::nullopt
                                                                              : std::optional<Settings>(Settings{});
  }
  if (!text::is_valid_utf8(*bytes)) return Settings{};
  return parse_settings(*bytes);
}

Result<void> save_settings(const Settings& settings, const std::filesystem::path& data_dir) {
  if (auto made = core::create_private_dir(data_dir); !made) return made;
  return core::write_file_atomic(data_dir / k_settings_file, format_settings(settings));
}

Result<void> update_settings(const std::filesystem::path& data_dir, const std::function<void(Settings&)>& change) {
  Settings settings = load_settings(data_dir);
  const Settings before = settings;
  change(settings);
  if (settings == before) return {};
  return save_settings(settings, data_dir);
}

}  // namespace zavc::settings
