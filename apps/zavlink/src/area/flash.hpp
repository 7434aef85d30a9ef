// The windows' status flash, for the areas (it lives in libs/ui).
#pragma once

#include "zavc/ui/flash.hpp"

namespace zavc::area {

using ui::flash_status;
using ui::k_flash_ms;

}  // namespace zavc::area
