// The host's chat window's one tie to the session panel's rule.
#pragma once

#include <memory>

#include "ui/calls/calls_area.hpp"
#include "ui/chat_window/chat_area.hpp"
#include "ui/panel/panel_area.hpp"

namespace zavc::app {

// The chat window goes with the session panel; the rest it takes from the
// run's call registry.
ui::chat_window::ChatDeps chat_deps();

}  // namespace zavc::app
