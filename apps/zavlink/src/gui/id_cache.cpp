#include "gui/id_cache.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "zavc/core/text.hpp"

namespace zavc::gui {

std::string id_cache_line(std::string_view id_text, std::string_view key_hex) {
  return fmt::format("{}\t{}\n", id_text, key_hex);
}

std::optional<std::string> parse_id_cache(std::string_view file_text, std::string_view key_hex) {
  const std::string_view t = text::trim(file_text);
  const auto tab = t.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const std::string_view id = text::trim(t.substr(0, tab));
  std::string_view rest = t.substr(tab + 1);
  const std::string_view key = text::trim(rest.substr(0, rest.find('\t')));
  if (key != key_hex || id.size() != 11) return std::nullopt;
  if (std::count_if(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }) != 9) return std::nullopt;
  return std::string(id);
}

std::string id_for_card(std::string_view id_text) {
  std::string s(id_text);
  std::replace(s.begin(), s.end(), '-', ' ');
  return s;
}

std::string ip_accept_text(std::optional<std::uint16_t> listener_port, bool wanted) {
  if (listener_port) return fmt::format("включено · порт {}", *listener_port);
  return wanted ? "не включился" : "выключено";
}

}  // namespace zavc::gui
