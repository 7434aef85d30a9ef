// What the console shows and how it reads a line: the command table, the
// labels of modes and routes, the help text and the listing lines. Pure
// functions, so the front end's wording is checked without a node.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/options.hpp"
#include "zavc/net/connect_target.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/proto/pairing.hpp"

namespace zavc::console {

enum class Command { Help, Stop, Mode, Code, Addresses, Nearby, Connect };

struct ParsedLine {
  Command command = Command::Connect;
  std::optional<std::string> mode_word;  // the second word after "режим"
};

// Takes a line already trimmed and not empty. The first word is compared in
// lower case; "рядом"/"лан"/"lan" followed by more words connect instead.
ParsedLine classify(std::string_view line);

std::string_view mode_label(main::ConnectMode mode);
using net::target::route_label;
// What "Подключение к {}…" names: the ID, the address as typed, or "по коду".
std::string target_label(const net::target::ConnectTarget& target);

// "  Подключение к {label}…\n"; for a fallback code "  Подключение по коду…\n".
std::string connecting_line(const net::target::ConnectTarget& target);

// Eight lines, each ending in a line feed.
const std::string& help_text();

// The local-network state the status line and "рядом" tell apart.
enum class LanState { Active, Inactive, Off };

// "  Локальная сеть: …  Приём по IP: …  Запасной режим: …\n"
std::string status_line(LanState lan, std::optional<std::uint16_t> ip_port);

// The IPv4 entries of the endpoint's addresses in ascending order, each
// with the direct-IP listener's port, joined by ", ".
std::string ipv4_list(std::vector<p2p::UdpAddr> addrs, std::uint16_t listener_port);

// One line of "рядом": "  {ID or без ID}  {addresses}\n". The ID comes from
// the peer's announcement "zl1 <number>".
std::string lan_peer_line(std::string_view user_data, std::vector<p2p::UdpAddr> addrs);

// ZAVC_FRAMES: an optional "+" then digits that fit; anything else is 5.
std::size_t frame_target(const char* value);
inline constexpr std::size_t k_default_frames = 5;

}  // namespace zavc::console
