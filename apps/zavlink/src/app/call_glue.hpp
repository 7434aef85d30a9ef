// The call view's glue: the session windows' call rows and voice on the
// call hub, and the calls to more computers the call view starts.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/call_legs.hpp"
#include "ui/calls/calls_area.hpp"
#include "ui/session_window/session_windows.hpp"

namespace zavc::app {

// The session windows' call hooks: the call's rows and the voice settings on
// the call hub, and the book's people for the add-to-call pop-up.
// One row of the session window's "В ЗВОНКЕ" list: the ID with spaces, and
// the name only when it is not the ID itself.
ui::CallParticipantItem participant_row(const std::string& id, const std::string& name, float level);
void add_call_hooks(ui::session_window::SessionHooks& hooks, std::filesystem::path data_dir);
// How the call view starts a call to one more computer, listed in `legs`.
ui::calls::WindowPorts call_window_ports(CallLegs& legs);
// Adds one more computer to this computer's calls: an error text for the
// add-to-call form, or empty when the call was started.
std::string start_outgoing_call(const area::Context& context, CallLegs& legs, const std::string& target,
                                std::function<void(std::string)> notice);

}  // namespace zavc::app
