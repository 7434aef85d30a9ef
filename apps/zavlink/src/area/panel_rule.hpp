// When the host's session panel is up: the panel's area shows it by this
// rule, and the windows that go with the panel (the session's chat window)
// go when it does.
#pragma once

#include <vector>

#include "host/session.hpp"

namespace zavc::area {

// The panel is wanted while some session is not a call, or is a call whose
// screen is shown (whether the viewer looks or not).
bool panel_wanted(const std::vector<host::HostSessionInfo>& sessions);

}  // namespace zavc::area
