#include "console/texts.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "zavc/core/text.hpp"
#include "zavc/net/pairing_direct.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::console {

namespace {

// Splits at runs of Unicode white space.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  for (;;) {
    s = text::trim(s);
    if (s.empty()) return out;
    // The first word ends where trimming its tail starts to bite.
    std::size_t end = 0;
    while (end < s.size()) {
      std::size_t len = 1;
      auto c = static_cast<unsigned char>(s[end]);
      if (c >= 0xF0) {
        len = 4;
      } else if (c >= 0xE0) {
        len = 3;
      } else if (c >= 0xC0) {
        len = 2;
      }
      len = std::min(len, s.size() - end);
      if (text::trim(s.substr(end, len)).empty()) break;
      end += len;
    }
    out.emplace_back(s.substr(0, end));
    s.remove_prefix(end);
  }
}

}  // namespace

ParsedLine classify(std::string_view line) {
  const auto w = words(text::to_lower(line));
  ParsedLine p;
  if (w.empty()) return p;
  const std::string& first = w[0];
  auto is = [&first](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), first) != names.end();
  };
  if (is({"помощь", "help", "?"})) {
    p.command = Command::Help;
  } else if (is({"стоп", "stop", "q"})) {
    p.command = Command::Stop;
  } else if (is({"режим", "mode"})) {
    p.command = Command::Mode;
    if (w.size() > 1) p.mode_word = w[1];
  } else if (is({"код", "code"})) {
    p.command = Command::Code;
  } else if (is({"адреса", "адрес", "addr"})) {
    p.command = Command::Addresses;
  } else if (is({"рядом", "лан", "lan"}) && w.size() == 1) {
    p.command = Command::Nearby;
  }
  return p;
}

std::string_view mode_label(main::ConnectMode mode) {
  switch (mode) {
    case main::ConnectMode::Auto:
      return "Авто";
    case main::ConnectMode::Lan:
      return "Локальная сеть";
    case main::ConnectMode::DirectIp:
      return "По IP";
    case main::ConnectMode::Fallback:
      return "Запасной режим";
  }
  return "Авто";
}

std::string target_label(const net::target::ConnectTarget& target) {
  if (auto* id = std::get_if<sign::DeviceId>(&target)) return sign::device_id::fmt(*id);
  if (auto* addr = std::get_if<net::target::Address>(&target)) return text::sanitize_for_terminal(addr->text);
  return "по коду";
}

std::string connecting_line(const net::target::ConnectTarget& target) {
  if (std::holds_alternative<net::target::Key32>(target)) return "  Подключение по коду…\n";
  return fmt::format("  Подключение к {}…\n", target_label(target));
}

const std::string& help_text() {
  static const std::string text =
      "  Введите ID (482-913-053), адрес (192.168.1.20 или host:7844) или код запасного режима.\n"
      "  Команды:\n"
      "    режим авто | лан | ip | запасной   — способ подключения по ID\n"
      "    рядом                               — компьютеры Zavlink в локальной сети\n"
      "    код                                 — код запасного режима этого компьютера\n"
      "    адреса                              — адреса этого компьютера для подключения по IP\n"
      "    стоп                                — разорвать входящие сессии\n"
      "    помощь                              — эта справка\n";
  return text;
}

std::string status_line(LanState lan, std::optional<std::uint16_t> ip_port) {
  return fmt::format("  Локальная сеть: {}.  Приём по IP: {}.  Запасной режим: в локальной сети (без DHT).\n",
                     lan == LanState::Active ? "видно" : "выключено",
                     ip_port ? fmt::format("порт {}", *ip_port) : std::string("выключен (запуск с --ip)"));
}

std::string ipv4_list(std::vector<p2p::UdpAddr> addrs, std::uint16_t listener_port) {
  std::vector<asio::ip::address_v4> v4;
  for (const auto& a : addrs) {
    if (a.address().is_v4()) v4.push_back(a.address().to_v4());
  }
  std::sort(v4.begin(), v4.end());
  v4.erase(std::unique(v4.begin(), v4.end()), v4.end());
  std::string out;
  for (const auto& a : v4) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{}:{}", a.to_string(), listener_port);
  }
  return out;
}

std::string lan_peer_line(std::string_view user_data, std::vector<p2p::UdpAddr> addrs) {
  std::string id = "без ID";
  if (user_data.starts_with("zl1 ")) {
    std::string_view digits = user_data.substr(4);
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      if (auto checked = sign::device_id::check(n)) id = sign::device_id::fmt(*checked);
    }
  }
  std::sort(addrs.begin(), addrs.end());
  std::string list;
  for (const auto& a : addrs) {
    if (!list.empty()) list += ", ";
    list += net::pairing::socket_text(a);
  }
  return fmt::format("  {}  {}\n", id, list);
}

std::size_t frame_target(const char* value) {
  if (!value || !text::is_valid_utf8(value)) return k_default_frames;
  std::string_view v(value);
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return k_default_frames;
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return k_default_frames;
  return n;
}

}  // namespace zavc::console
