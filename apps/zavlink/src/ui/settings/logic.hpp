// The settings page's rules, free of Qt: what each switch writes into the
// settings record, the texts it shows, and when the network needs a restart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/overlay_form.hpp"
#include "settings/settings.hpp"
#include "zavc/messenger/lists.hpp"

namespace zavc::ui::settings_ui {

using zavc::settings::Settings;

// The overlay placement's fields and their storing rules (the overlay reads the page by them too).
using zavc::settings::apply_overlay_form;
using zavc::settings::overlay_offset_from_text;
using zavc::settings::OverlayForm;

// The choice index 0..2; out of range on either side as the file's rule.
std::uint8_t presence_from_index(int index);
std::string_view presence_flash_text(std::uint8_t presence);

// The contacts whose "my contacts" visibility lets them see this computer:
// the device IDs of the book in book order, a contact stored twice sent
// twice; addresses and codes name no device ID and are left out.
std::vector<std::uint32_t> contact_ids(const std::vector<zavc::messenger::lists::BookItem>& book);

// The overlay's display choices from the displays' pixel sizes in list
// order: "Основной" first, so a choice's index is the stored
// `overlay_monitor` (0 the main display, n the n-th display).
std::vector<std::string> overlay_monitor_names(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes);

// The network switches as settings.txt keeps them. A switch still at the
// value this run started with keeps the file's own value, so a --no-lan or
// --ip given for one run is not saved when the other switch is flipped.
void apply_network_switches(Settings& s, bool lan, bool ip, const Settings& run_start, const Settings& file_start);

// True when the network keys as written differ from those the run started with.
bool network_restart_needed(const Settings& written, const Settings& at_start);
// The same for the page's two network switches shown as lan and ip.
bool switches_need_restart(bool lan, bool ip, const Settings& at_start);

inline constexpr std::string_view k_login_item_failed = "Не удалось изменить автозапуск";

}  // namespace zavc::ui::settings_ui
