// The network start's own small formats: id.txt, this computer's ID as the
// card shows it, and the line of the by-address listener.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zavc::gui {

// id.txt: "482-913-053\t{key hex}\n", valid only for the key that wrote it.
std::string id_cache_line(std::string_view id_text, std::string_view key_hex);
std::optional<std::string> parse_id_cache(std::string_view file_text, std::string_view key_hex);
// "482-913-053" → "482 913 053", the form the card shows.
std::string id_for_card(std::string_view id_text);

// "включено · порт 7844", "не включился" or "выключено".
std::string ip_accept_text(std::optional<std::uint16_t> listener_port, bool wanted);

}  // namespace zavc::gui
