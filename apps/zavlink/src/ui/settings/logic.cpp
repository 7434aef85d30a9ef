#include "ui/settings/logic.hpp"

#include <algorithm>
#include <variant>

#include "zavc/net/connect_target.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui::settings_ui {

std::uint8_t presence_from_index(int index) {
  if (index < 0 || index > 255) return 0;
  return static_cast<std::uint8_t>(std::min(index, 2));
}

std::string_view presence_flash_text(std::uint8_t presence) {
  // The stored byte is the choice's index, as the enum numbers them.
  switch (static_cast<ui::PresenceVisibility>(presence)) {
    case ui::PresenceVisibility::Nobody:
      return "Теперь никто не видит, когда вы в сети";
    case ui::PresenceVisibility::Contacts:
      return "Теперь видят только ваши контакты";
    case ui::PresenceVisibility::Everyone:
      break;
  }
  return "Теперь видят все";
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

bool switches_need_restart(bool lan, bool ip, const Settings& at_start) {
  Settings shown = at_start;
  shown.lan = lan;
  shown.ip = ip;
  shown.dht2 = false;
  return network_restart_needed(shown, at_start);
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

}  // namespace zavc::ui::settings_ui
