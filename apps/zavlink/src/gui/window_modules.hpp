// The windows the windowed run plugs in: the viewer's session windows (and,
// as they land, the other modules of the run).
#pragma once

#include "gui/run.hpp"

namespace zavc::gui {

WindowModules window_modules();

}  // namespace zavc::gui
