// The host sessions' call port on the process's call hub: a session's leg
// joins and leaves the hub, the viewer's voice goes to the leg's decoder,
// and the computer's sound goes to the viewer as Opus datagrams (code 0).
#pragma once

#include <memory>

#include "host/session.hpp"

namespace zavc::calls {
class CallHub;
}

namespace zavc::host {

// The port on the program's host hub. Computer sound is captured through the session's audio provider, or the
// process's provider (the test tones when installed, else the devices)
// when the session has none.
std::shared_ptr<CallPort> hub_calls(std::shared_ptr<calls::CallHub> hub);

// Points the registry's calls at the hub and, where unset, its audio
// sources at the process's test tones and sound devices.
void use_call_hub(HostEnv& env, std::shared_ptr<calls::CallHub> hub);

}  // namespace zavc::host
