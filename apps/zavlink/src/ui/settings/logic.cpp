#include "ui/settings/logic.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <variant>

#include "zavc/core/text.hpp"
#include "zavc/net/connect_target.hpp"

namespace zavc::ui::settings {

std::int32_t overlay_offset_from_text(std::string_view text, std::int32_t current) {
  text = zavc::text::trim(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return current;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return current;
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return current;
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, zavc::settings::k_overlay_offset_limit));
}

void apply_overlay_form(Settings& s, const OverlayForm& form) {
  s.overlay_always = form.always;
  s.overlay_corner = form.corner >= 0 && form.corner <= 255 ? static_cast<std::uint8_t>(std::min(form.corner, 3)) : 0;
  s.overlay_monitor = form.monitor >= 0 && form.monitor <= 255 ? static_cast<std::uint8_t>(form.monitor) : 0;
  s.overlay_x = overlay_offset_from_text(form.x_text, s.overlay_x);
  s.overlay_y = overlay_offset_from_text(form.y_text, s.overlay_y);
}

std::uint8_t presence_from_index(int index) {
  if (index < 0 || index > 255) return 0;
  return static_cast<std::uint8_t>(std::min(index, 2));
}

std::string_view presence_flash_text(std::uint8_t presence) {
  switch (presence) {
    case 2:
      return "Теперь никто не видит, когда вы в сети";
    case 1:
      return "Теперь видят только ваши контакты";
    default:
      return "Теперь видят все";
  }
}

std::vector<std::uint32_t> contact_ids(const std::vector<messenger::lists::BookItem>& book) {
  std::vector<std::uint32_t> ids;
  for (const auto& item : book) {
    auto target = net::target::parse(item.target);
    if (!target) continue;
    if (const auto* id = std::get_if<sign::DeviceId>(&*target)) ids.push_back(id->value());
  }
  return ids;
}

bool network_restart_needed(const Settings& written, const Settings& at_start) {
  return written.lan != at_start.lan || written.ip != at_start.ip || written.dht2 != at_start.dht2;
}

void apply_network_switches(Settings& s, bool lan, bool ip, const Settings& run_start, const Settings& file_start) {
  s.lan = lan == run_start.lan ? file_start.lan : lan;
  s.ip = ip == run_start.ip ? file_start.ip : ip;
  s.dht2 = false;
}

std::vector<std::string> overlay_monitor_names(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) {
  std::vector<std::string> names{"Основной"};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    names.push_back("Монитор " + std::to_string(i + 1) + " · " + std::to_string(sizes[i].first) + "×" +
                    std::to_string(sizes[i].second));
  }
  return names;
}

}  // namespace zavc::ui::settings
