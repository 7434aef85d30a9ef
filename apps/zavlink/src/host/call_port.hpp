// The host sessions' call port on the process's call hub: a session's leg
// joins and leaves the hub, the viewer's voice goes to the leg's decoder,
// and the computer's sound goes to the viewer as Opus datagrams (code 0).
#pragma once

#include <memory>

#include "host/session.hpp"

namespace zavc::calls {
class AudioProvider;
class CallHub;
}  // namespace zavc::calls

namespace zavc::host {

// The port on the program's host hub. Computer sound is captured through
// the session's audio provider, or `sound` (the run's) when the session has none.
std::shared_ptr<CallPort> hub_calls(std::shared_ptr<calls::CallHub> hub, std::shared_ptr<audio::AudioIo> sound);

// Points the registry's calls at the hub and, where unset, its audio
// sources at the run's test tones and sound (its devices, or the tones).
void use_call_hub(HostEnv& env, std::shared_ptr<calls::CallHub> hub, std::shared_ptr<calls::AudioProvider> sound);

}  // namespace zavc::host
