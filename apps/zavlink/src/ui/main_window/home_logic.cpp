#include "ui/main_window/home_logic.hpp"

#include <asio/ip/address.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zavc/core/text.hpp"
#include "zavc/messenger/time_text.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::ui::main_window {

namespace {

namespace target = net::target;

constexpr std::string_view k_nbsp = "\xC2\xA0";

// The text without white space and hyphens.
std::string compact(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t c = text::decode_one(s, i);
    if (c == U'-' || text::is_white_space(c)) continue;
    out.append(s.substr(at, i - at));
  }
  return out;
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ip(std::string_view s) {
  auto ip = [](std::string_view t) {
    asio::error_code ec;
    (void)asio::ip::make_address(std::string(t), ec);
    return !ec;
  };
  if (ip(s)) return true;
  if (s.starts_with('[')) {
    auto close = s.find("]:");
    return close != std::string_view::npos && ip(s.substr(1, close - 1));
  }
  auto colon = s.rfind(':');
  return colon != std::string_view::npos && ip(s.substr(0, colon));
}

std::string spaced_id(sign::DeviceId id) {
  std::string s = sign::device_id::fmt(id);
  std::replace(s.begin(), s.end(), '-', ' ');
  return s;
}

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

ConnectTargetCheck connect_target_check(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty()) return {"", "Спросите ID у того, к кому подключаетесь, — он на этом же экране.", 0, 2};
  const std::string digits = compact(t);
  if (all_ascii_digits(digits) && digits.size() < 9) return {"", "ID состоит из 9 цифр.", 1, 0};

  auto parsed = target::parse(t);
  if (!parsed) {
    std::string hint = "Не похоже ни на ID, ни на адрес, ни на код.";
    if (all_ascii_digits(digits) && digits.size() == 9) hint = parsed.error().text() + ".";
    return {"Не распознано", std::move(hint), 5, 0};
  }
  if (auto* id = std::get_if<sign::DeviceId>(&*parsed)) {
    return {"Это ID", fmt::format("Подключимся по ID {}.", spaced_id(*id)), 2, 1};
  }
  if (auto* addr = std::get_if<target::Address>(&*parsed)) {
    return {is_ip(addr->text) ? "Это IP-адрес" : "Это адрес",
            fmt::format("Подключимся напрямую по адресу {}.", addr->text), 3, 1};
  }
  return {"Это код запасного режима", "Найдём компьютер без сервера, по коду.", 4, 1};
}

std::string format_id_input(std::string_view text) {
  const std::string_view t = text::trim(text);
  std::string digits;
  bool id_like = true;
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t at = i;
    const char32_t c = text::decode_one(t, i);
    if (c >= U'0' && c <= U'9') {
      digits.push_back(static_cast<char>(c));
    } else if (!(c == U' ' || c == U'-' || t.substr(at, i - at) == k_nbsp)) {
      id_like = false;
      break;
    }
  }
  std::string out(t);
  if (id_like && !digits.empty() && digits.size() <= 9) {
    out.clear();
    for (std::size_t d = 0; d < digits.size(); ++d) {
      if (d == 3 || d == 6) out.push_back('-');
      out.push_back(digits[d]);
    }
  }
  if (std::all_of(out.begin(), out.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; })) {
    std::replace(out.begin(), out.end(), '-', ' ');
  }
  return out;
}

std::string display_id(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (auto parsed = target::parse(t)) {
    if (auto* id = std::get_if<sign::DeviceId>(&*parsed)) return sign::device_id::fmt(*id);
  }
  return std::string(t);
}

SessionKind session_kind(int purpose) {
  switch (purpose) {
    case 1:
      return {2, false};
    case 2:
      return {4, true};
    case 3:
      return {3, false};
    default:
      return {1, false};
  }
}

namespace {

bool files_only(SessionKind kind, std::uint64_t granted) { return kind.mode == 3 && (granted & k_right_screen) == 0; }

bool control_granted(SessionKind kind, std::uint64_t granted) {
  return kind.mode == 1 && (granted & k_right_control) != 0;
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
  if (kind.mode == 3) return " · только просмотр: там версия до 0.9";
  return " · только просмотр";
}

std::string peer_label(const target::ConnectTarget& t, std::optional<std::uint32_t> granted_id) {
  if (granted_id) return sign::device_id::fmt(*granted_id);
  if (auto* id = std::get_if<sign::DeviceId>(&t)) return sign::device_id::fmt(*id);
  if (auto* addr = std::get_if<target::Address>(&t)) return addr->text;
  return "по коду";
}

std::string session_summary(std::string_view typed, std::string_view route, std::string_view suffix) {
  return fmt::format("{} · {}{}", messenger::lists::normalize_target(typed), route, suffix);
}

std::string id_for_card(std::string_view id_text) {
  std::string s(id_text);
  std::replace(s.begin(), s.end(), '-', ' ');
  return s;
}

std::vector<RecentComputerItem> recent_rows(const std::vector<messenger::lists::RecentEntry>& entries,
                                            const std::vector<messenger::lists::BookItem>& book, std::uint64_t now_s) {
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
      row.target_label = id_for_card(shown);
    } else {
      row.name = id_for_card(shown);
    }
    row.initial = initial_of(row.name);
    row.last_connection_text = e.at ? fmt::format("{} · {}", e.route, messenger::time_text::ago(e.at, now_s)) : e.route;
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

}  // namespace zavc::ui::main_window
