#pragma once

#include <string>

namespace zavc::mac_tray {
// Hands a chosen menu item's id to the installed handler.
void deliver_menu_event(const std::string& id);
}  // namespace zavc::mac_tray
