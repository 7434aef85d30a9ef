// The calls to more computers that the call view's "add participant" starts:
// each a connection of its own, listed in the run's call legs.
#pragma once

#include <functional>
#include <string>

#include "app/call_legs.hpp"
#include "area/controller.hpp"

namespace zavc::app {

// Adds one more computer to this computer's calls: an error text for the
// add-to-call form, or empty when the call was started.
std::string start_outgoing_call(const area::Context& context, CallLegs& legs, const std::string& target,
                                std::function<void(std::string)> notice);

}  // namespace zavc::app
