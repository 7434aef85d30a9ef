// The viewer's session window until the real one exists: the peer's
// picture in a plain window. Closing it ends the session and runs the end
// hook the connect card gave it.
#pragma once

#include "ui/main_window/connect_controller.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::gui {

// Opens stand-in windows that run their sessions on ex.
SessionOpener standin_session_windows(core::Executor ex);

// Ends every open stand-in window (shutdown).
void close_standin_windows();

}  // namespace zavc::gui
