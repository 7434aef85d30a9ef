// The call overlay's place as the settings page holds it: the page's
// switches and typed offsets read by the page's own storing rules.
#pragma once

#include <memory>

#include "ui/call_overlay/overlay_area.hpp"

namespace zavc::app {

// Reads the page at every tick; an offset typed badly keeps the last good one.
ui::call_overlay::OverlayDeps overlay_deps();

}  // namespace zavc::app
