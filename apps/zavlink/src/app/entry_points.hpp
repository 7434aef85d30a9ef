// The composition root: the modes this build has, handed to the start-up
// sequence.
#pragma once

#include "main/startup.hpp"

namespace zavc::app {

main::EntryPoints entry_points();

}  // namespace zavc::app
