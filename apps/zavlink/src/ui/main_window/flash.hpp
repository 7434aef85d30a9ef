// A short confirmation in a window's status text that clears itself (the
// windows' shared helper).
#pragma once

#include "zavc/ui/flash.hpp"

namespace zavc::ui::main_window {

using ui::flash_status;
using ui::k_flash_ms;

}  // namespace zavc::ui::main_window
