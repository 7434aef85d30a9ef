// The text front end (--console): the node and the host side as in the
// windowed program, this computer's ID and status, and a command loop on
// standard input that connects to other computers as a viewer.
#pragma once

#include "main/options.hpp"
#include "zavc/core/error.hpp"

namespace zavc::console {

// Runs until the end of standard input and then until Ctrl-C.
Result<void> run(const main::LaunchOptions& options);

}  // namespace zavc::console
