// A call session's audio on the process's call hub: the session's call
// media (the host's call state, voice and roster to the hub), the pump of
// this side's voice onto the connection, and the microphone switch.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/session_window/window_ports.hpp"
#include "zavc/viewer/call_state.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::session_calls {
class SessionCall;
}
namespace zavc::calls {
class CallHub;
}

namespace zavc::ui::session_window {

class CallAudio final : public CallAudioPort {
 public:
  // send: the session's sender (queues, never waits); the peer as the
  // call's participant list shows it.
  // On the viewer sessions' call hub.
  CallAudio(std::shared_ptr<zavc::calls::CallHub> hub, std::function<void(wire::ViewerMsg)> send, std::string peer_id,
            std::string peer_name);
  ~CallAudio() override;

  std::shared_ptr<viewer::CallMedia> media() const { return media_; }
  // Sends this side's voice as datagrams until end().
  core::Task<void> pump(p2p::Connection conn);
  void set_mic(bool on) override;
  // Tells the host this side is in the call; its answer carries the call's
  // state again, so a state sent before the window was there is not lost.
  // Blocking (sound devices): off the UI thread.
  void join();
  // The call button and the computer-sound switch. Blocking: off the UI thread.
  void set_joined(bool on) override;
  // Whether this computer has a microphone and a sound output for the
  // call: opens each once and lets it go, unless a call holds them. Blocking.
  bool devices_ready() const override;
  void set_remote_sound(bool on) override;
  // The session is closing: no sound, no leg, the pump ends. Blocking.
  void end();
  // Never blocks.
  void note_end(std::optional<model::CallEnd> how) override;

 private:
  std::shared_ptr<session_calls::SessionCall> call_;
  std::shared_ptr<viewer::CallMedia> media_;
  bool ended_ = false;
};

}  // namespace zavc::ui::session_window
