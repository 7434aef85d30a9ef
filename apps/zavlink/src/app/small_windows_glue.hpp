// The host's chat window and picture-in-picture, tied to the areas they
// serve: the call view decides where a peer's line goes, the session panel
// shows the chat's unread count, the session windows put their picture out.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/calls/calls_area.hpp"
#include "ui/chat_window/chat_area.hpp"
#include "ui/panel/panel_area.hpp"
#include "ui/pip/pip_area.hpp"
#include "ui/session_window/session_windows.hpp"

namespace zavc::app {

ui::chat_window::ChatDeps chat_deps(std::weak_ptr<ui::calls::CallsArea> calls,
                                    std::weak_ptr<ui::panel::PanelArea> panel);
// Looks the session window up at each use, never holding the registry.
ui::pip::PipPorts pip_ports(std::weak_ptr<ui::session_window::SessionWindows> windows);
// The session window's "separate window" action.
void connect_pip(ui::SessionWindowFacade& facade, std::uint64_t key, std::weak_ptr<ui::pip::PipArea> pip);

}  // namespace zavc::app
