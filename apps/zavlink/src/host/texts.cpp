// Texts of the host side that people read.
#include "host/texts.hpp"

#include <fmt/format.h>

#include "zavc/core/text.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/p2p/key.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::host {

namespace {

constexpr std::string_view k_dot = " · ";

}  // namespace

SessionRights SessionRights::from_mask(std::uint64_t mask) {
  SessionRights r;
  using namespace net::gate;
  r.view = (mask & k_right_view) != 0;
  r.input = (mask & k_right_input) != 0;
  r.clipboard = (mask & k_right_clipboard) != 0;
  r.files = (mask & k_right_files) != 0;
  r.call_only = !r.view && (mask & k_right_call_only) != 0;
  return r;
}

std::string key_id_text(const std::array<std::uint8_t, 32>& key) { return "ключ " + p2p::key_hex(key); }

std::string id_text(std::optional<std::uint32_t> device_id, const std::array<std::uint8_t, 32>& key) {
  if (device_id) return sign::device_id::fmt(*device_id);
  return key_id_text(key);
}

bool only_the_id(std::string_view name, std::string_view id) {
  name = text::trim(name);
  id = text::trim(id);
  if (name.empty() || name == id) return true;
  const auto a = sign::device_id::parse(name), b = sign::device_id::parse(id);
  return a && b && *a == *b;
}

std::string peer_name(std::string_view name, std::string_view id) {
  return only_the_id(name, id) ? std::string() : std::string(name);
}

std::string shown_name(std::string_view name, std::string_view id) {
  if (!only_the_id(name, id)) return std::string(name);
  if (auto parsed = sign::device_id::parse(text::trim(id))) return sign::device_id::spaced(*parsed);
  return std::string(id);
}

std::string without_repeated_id(std::string_view label) {
  std::string out;
  std::string_view id;
  for (std::size_t at = 0, n = 0;; ++n) {
    const auto next = label.find(k_dot, at);
    const std::string_view part = label.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (n == 0) {
      id = part;
      out = part;
    } else if (!only_the_id(part, id)) {
      out += k_dot;
      out += part;
    }
    if (next == std::string_view::npos) break;
    at = next + k_dot.size();
  }
  return out;
}

std::string route_text(std::string_view via, bool trusted) {
  if (!trusted) return std::string(via);
  return via.empty() ? std::string("доверенное") : "доверенное, " + std::string(via);
}

std::string session_label(std::string_view id, std::string_view name, std::string_view via) {
  std::string out(id);
  for (auto part : {only_the_id(name, id) ? std::string_view() : name, via}) {
    if (part.empty()) continue;
    out += k_dot;
    out += part;
  }
  return out;
}

std::string who_text(std::string_view id, std::string_view name) { return session_label(id, name, {}); }

std::string ended_rights_text(const SessionRights& r, bool control_granted_at_end) {
  std::string out;
  auto add = [&](std::string_view word) {
    if (!out.empty()) out += ", ";
    out += word;
  };
  if (r.call_only) add("звонок");
  if (!r.call_only && !r.view) add("только файлы");
  if (r.input) {
    add("управление");
  } else if (control_granted_at_end) {
    add("управление по просьбе");
  }
  if (r.clipboard) add("буфер обмена");
  if (r.files && r.view) add("файлы");
  if (out.empty()) out = "только просмотр";
  return out;
}

std::string session_started_lines(std::string_view label, const SessionRights& r, std::string_view no_picture) {
  const std::string no_screen = fmt::format("экран не видит — захват не работает ({})", no_picture);
  std::string_view what = r.call_only ? "звонок (экран не показывается, пока вы не начнёте показ)"
                          : !no_picture.empty() ? std::string_view(no_screen)
                          : r.view && r.input   ? "видит экран и может управлять"
                          : r.view              ? "видит экран (без управления)"
                                   : "только передача файлов, экран не видит";
  return fmt::format(
      "\n  ●  ИДЁТ СЕССИЯ: {} — {}{}{}.\n     Чтобы разорвать: введите «стоп» и Enter, или закройте это окно.\n",
      text::sanitize_for_terminal(label), what, r.clipboard ? ", общий буфер обмена" : "",
      r.files ? ", может передавать файлы" : "");
}

std::string session_ended_line(std::uint64_t seconds) {
  return fmt::format("  ○  Сессия завершена ({} мин {} с).\n", seconds / 60, seconds % 60);
}

std::string consent_text(const ConsentRequest& q) {
  std::string who = q.device_id ? fmt::format("Компьютер {}", sign::device_id::fmt(*q.device_id))
                                : fmt::format("Компьютер без ID (ключ {})", q.key_text);
  std::string name = q.name.empty() ? std::string("не указано") : text::sanitize_for_terminal(q.name);
  std::string_view route = q.direct ? "напрямую (локальная сеть, IP или запасной режим)" : "через сервер Zavlink";
  return fmt::format(
      "{} хочет подключиться и управлять этим компьютером.\n\nНазвался: {}\nЗапрос пришёл: {}\nКод проверки: {}\n\n"
      "Разрешайте, только если сами договорились о подключении и код совпадает с кодом у собеседника.\n"
      "Сотрудники банков, полиции и «службы безопасности» никогда не просят удалённый доступ.",
      who, name, route, q.code);
}

}  // namespace zavc::host
