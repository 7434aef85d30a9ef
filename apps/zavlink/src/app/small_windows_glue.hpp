// The host's chat window, tied to the areas it serves: the call view
// decides where a peer's line goes, the session panel shows the chat's
// unread count.
#pragma once

#include <memory>

#include "ui/calls/calls_area.hpp"
#include "ui/chat_window/chat_area.hpp"
#include "ui/panel/panel_area.hpp"

namespace zavc::app {

ui::chat_window::ChatDeps chat_deps(std::weak_ptr<ui::calls::CallsArea> calls,
                                    std::weak_ptr<ui::panel::PanelArea> panel);

}  // namespace zavc::app
