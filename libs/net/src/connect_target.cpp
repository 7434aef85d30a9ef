// Parsing connect targets and the fallback code.
#include "zavc/net/connect_target.hpp"

#include <asio/ip/address.hpp>

#include <algorithm>
#include <charconv>

#include "zavc/core/hex.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/keyrec.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::net::target {

namespace {

constexpr std::size_t k_code_len = 52;

std::optional<asio::ip::address> ip_of(std::string_view s) {
  asio::error_code ec;
  auto a = asio::ip::make_address(std::string(s), ec);
  if (ec) return std::nullopt;
  return a;
}

bool is_port(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() && v <= 65535;
}

bool is_socket_addr(std::string_view s) {
  if (s.starts_with('[')) {
    auto close = s.find("]:");
    if (close == std::string_view::npos) return false;
    auto a = ip_of(s.substr(1, close - 1));
    return a && a->is_v6() && is_port(s.substr(close + 2));
  }
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return false;
  auto a = ip_of(s.substr(0, colon));
  return a && a->is_v4() && is_port(s.substr(colon + 1));
}

bool is_address(std::string_view s) {
  if (ip_of(s) && s.find('%') == std::string_view::npos) return true;
  if (is_socket_addr(s)) return true;
  auto dots = std::count(s.begin(), s.end(), '.');
  bool other = std::any_of(s.begin(), s.end(),
                           [](char c) { return !((c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.'); });
  if (dots >= 1 && other) return true;
  if (dots == 3) return true;
  if (text::ascii_lower(s) == "localhost") return true;
  return s.size() >= 10 && s.starts_with("localhost:");
}

// Letters and digits about as many as a fallback code has: a code with a
// typo, not an ID.
bool looks_like_code(std::string_view s) {
  std::size_t n = 0;
  bool letter = false;
  for (char c : s) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    const bool digit = c >= '0' && c <= '9';
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!digit && !alpha) return false;
    letter = letter || alpha;
    ++n;
  }
  return letter && n + 4 >= k_code_len && n <= k_code_len + 4;
}

}  // namespace

std::optional<Key32> parse_fallback_code(std::string_view input) {
  std::string kept;
  for (std::size_t i = 0; i < input.size();) {
    std::size_t start = i;
    char32_t c = text::decode_one(input, i);
    if (text::is_white_space(c) || c == U'-') continue;
    kept.append(input.substr(start, i - start));
  }
  auto code = text::to_lower(kept);
  if (code.size() != k_code_len) return std::nullopt;
  // 260 bits: the 4 left after the key must be zero.
  auto bytes = zbase32::decode(code);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  Key32 key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  if (!sign::crypto::parse_public_key(key)) return std::nullopt;
  return key;
}

std::string format_fallback_code(const Key32& key) {
  std::string symbols = zbase32::encode(key);
  std::string out;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += symbols[i];
  }
  return out;
}

Result<ConnectTarget> parse(std::string_view input) {
  auto text = text::trim(input);
  if (auto id = sign::device_id::parse(text)) return ConnectTarget(*id);
  if (auto key = parse_fallback_code(text)) return ConnectTarget(*key);
  if (is_address(text)) {
    // A bad port is known now, before anything is sent anywhere.
    if (auto split = direct::split_host_port(text); !split) return fail(std::move(split).error());
    return ConnectTarget(Address{std::string(text)});
  }
  if (looks_like_code(text)) return fail("код запасного режима не сходится — проверьте, нет ли в нём опечатки");
  if (std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return fail(sign::device_id::parse(text).error());
  }
  return fail("не похоже ни на ID, ни на адрес, ни на код запасного режима");
}

std::string_view route_label(proto::DiscoveryMode mode) {
  switch (mode) {
    case proto::DISCOVERY_MODE_SERVER:
      return "через сервер";
    case proto::DISCOVERY_MODE_LAN:
      return "в локальной сети";
    case proto::DISCOVERY_MODE_DIRECT_IP:
      return "по IP";
    case proto::DISCOVERY_MODE_FALLBACK:
      return "запасной режим";
    default:
      return "—";
  }
}

}  // namespace zavc::net::target

namespace zavc::net::pairing {

Result<proto::SessionGrant> pin_host_key(KeyPins& pins, proto::SessionGrant grant) {
  if (!grant.host_id) return grant;
  if (pins.check_and_pin(*grant.host_id, grant.host_key, PinSource::Session) == PinCheck::Changed) {
    return fail("у " + sign::device_id::fmt(*grant.host_id) +
                " другой ключ, чем при прошлых подключениях — возможна подмена. Подключение отменено");
  }
  return grant;
}

}  // namespace zavc::net::pairing
