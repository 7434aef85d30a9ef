#include "ui/main_window/home_logic.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zavc/account/forms.hpp"
#include "zavc/core/text.hpp"
#include "zavc/messenger/time_text.hpp"
#include "zavc/net/pairing_viewer.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::ui::main_window {

namespace {

namespace target = net::target;

std::string initial_of(std::string_view name) {
  const std::string_view t = text::trim(name);
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t at = i;
    const char32_t c = text::decode_one(t, i);
    if (c == U'@') continue;
    // Upper-casing one letter: Cyrillic and Latin cover the names people use.
    const std::string one(t.substr(at, i - at));
    std::string up;
    if (c >= U'a' && c <= U'z') {
      text::append_utf8(up, c - 32);
    } else if (c >= U'а' && c <= U'я') {
      text::append_utf8(up, c - 32);
    } else if (c == U'ё') {
      text::append_utf8(up, U'Ё');
    } else {
      up = one;
    }
    return up;
  }
  return "?";
}

}  // namespace

std::string display_id(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (auto parsed = target::parse(t)) {
    if (auto* id = std::get_if<sign::DeviceId>(&*parsed)) return sign::device_id::fmt(*id);
  }
  return std::string(t);
}

SessionKind session_kind(ui::ConnectPurpose purpose) {
  switch (purpose) {
    case ui::ConnectPurpose::Watch:
      return {SessionMode::ViewOnly, false};
    case ui::ConnectPurpose::Call:
      return {SessionMode::Call, true};
    case ui::ConnectPurpose::Files:
      return {SessionMode::Files, false};
    case ui::ConnectPurpose::Control:
      break;
  }
  return {SessionMode::Screen, false};
}

main::ConnectMode stored_mode(ui::ConnectMethod method) {
  switch (method) {
    case ui::ConnectMethod::Lan:
      return main::ConnectMode::Lan;
    case ui::ConnectMethod::Ip:
      return main::ConnectMode::DirectIp;
    case ui::ConnectMethod::Fallback:
      return main::ConnectMode::Fallback;
    case ui::ConnectMethod::Auto:
      break;
  }
  return main::ConnectMode::Auto;
}

ui::ConnectMethod connect_method(main::ConnectMode mode) {
  switch (mode) {
    case main::ConnectMode::Lan:
      return ui::ConnectMethod::Lan;
    case main::ConnectMode::DirectIp:
      return ui::ConnectMethod::Ip;
    case main::ConnectMode::Fallback:
      return ui::ConnectMethod::Fallback;
    case main::ConnectMode::Auto:
      break;
  }
  return ui::ConnectMethod::Auto;
}

namespace {

bool files_only(SessionKind kind, std::uint64_t granted) {
  return kind.mode == SessionMode::Files && (granted & k_right_screen) == 0;
}

bool control_granted(SessionKind kind, std::uint64_t granted) {
  return kind.mode == SessionMode::Screen && (granted & k_right_control) != 0;
}

}  // namespace

std::string rights_text(SessionKind kind, std::uint64_t granted) {
  std::vector<std::string_view> words;
  if (kind.call) words.push_back("звонок");
  if (control_granted(kind, granted)) {
    words.push_back("управление");
    if (granted & k_right_clipboard) words.push_back("буфер обмена");
    if (granted & k_right_files) words.push_back("файлы");
  } else if (files_only(kind, granted)) {
    words.push_back("только файлы");
  } else if (kind.call && (granted & k_right_files)) {
    words.push_back("файлы");
  }
  if (words.empty()) return "только просмотр";
  return fmt::format("{}", fmt::join(words, ", "));
}

std::string rights_suffix(SessionKind kind, std::uint64_t granted) {
  if (kind.call) return " · звонок";
  if (files_only(kind, granted)) return " · передача файлов";
  if (control_granted(kind, granted)) return "";
  if (kind.mode == SessionMode::Files) return " · только просмотр: там версия до 0.9";
  return " · только просмотр";
}

std::string session_route(proto::DiscoveryMode discovery, bool relayed) {
  if (relayed) return "через сервер";
  if (discovery == proto::DISCOVERY_MODE_SERVER) return "напрямую";
  return std::string(route_label(discovery));
}

std::string peer_label(const target::ConnectTarget& t, std::optional<std::uint32_t> granted_id) {
  if (granted_id) return sign::device_id::fmt(*granted_id);
  if (auto* id = std::get_if<sign::DeviceId>(&t)) return sign::device_id::fmt(*id);
  if (auto* addr = std::get_if<target::Address>(&t)) return addr->text;
  return "по коду";
}

std::string shown_peer(std::string_view peer_label, std::string_view book_name) {
  const std::string peer = account::forms::normalize_target(peer_label);
  const std::string_view name = text::trim(book_name);
  if (name.empty() || name == peer) return peer;
  return fmt::format("{} · {}", name, peer);
}

std::string session_summary(std::string_view shown_peer, std::string_view route, std::string_view suffix) {
  return fmt::format("{} · {}{}", shown_peer, route, suffix);
}

std::vector<RecentComputerItem> recent_rows(const std::vector<messenger::lists::RecentEntry>& entries,
                                            const std::vector<messenger::lists::BookItem>& book, std::uint64_t now_s,
                                            const PresenceOf& presence) {
  std::vector<RecentComputerItem> rows;
  std::vector<std::string> seen;
  for (const auto& e : entries) {
    const std::string key = display_id(e.target);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    RecentComputerItem row;
    row.target = e.target;
    const std::string shown = display_id(e.peer.empty() ? e.target : e.peer);
    auto named = std::find_if(book.begin(), book.end(), [&](const auto& b) { return display_id(b.target) == key; });
    if (named != book.end() && !text::trim(named->name).empty()) {
      row.name = std::string(text::trim(named->name));
      row.target_label = account::forms::normalize_target(shown);
    } else {
      row.name = account::forms::normalize_target(shown);
    }
    row.initial = initial_of(row.name);
    row.last_connection_text = e.at ? fmt::format("{} · {}", e.route, messenger::time_text::ago(e.at, now_s)) : e.route;
    if (auto id = sign::device_id::parse(shown); id && presence) {
      const PeerPresence now = presence(id->value());
      row.presence_text = now.text;
      row.online = now.online && !now.text.empty();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

SessionEndUpdate session_end_update(std::size_t remaining, const std::optional<std::string>& reason, bool call) {
  SessionEndUpdate u;
  u.idle = remaining == 0;
  if (reason) {
    const bool call_own = call && (reason->starts_with("Звонок завершён") || reason->ends_with("на том компьютере."));
    if (!call_own) u.notice = *reason;
  }
  return u;
}

std::string access_failed_text(const Error& error, bool call) {
  // The person at the host said no; a host that takes no requests from this
  // device refuses too, and keeps its own words.
  constexpr std::string_view k_declined = "на хосте отклонили запрос";
  if (call) {
    for (const Error* e = &error; e != nullptr; e = e->cause()) {
      if (e->text() == k_declined && e->is(net::pairing::HostAnswer::Refused)) return "звонок отклонён";
    }
  }
  return error.full();
}

}  // namespace zavc::ui::main_window
