// The main window's status flash; shared by every area, so it lives in area/.
#pragma once

#include "area/flash.hpp"

namespace zavc::ui::main_window {

using area::flash_status;
using area::k_flash_ms;

}  // namespace zavc::ui::main_window
