// The call-audio state of one viewer session: the host's call phase, the
// in-call flag and the computer-sound switch, behind one lock, and the call
// code's side of it (the audio provider, the call link) behind CallMedia.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "zavc/wire/session_codes.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::viewer {

struct CallSnapshot {
  wire::CallStatus phase = wire::CallStatus::NoCall;  // the host's call state
  bool in_call = false;
  bool sound = false;  // the host's computer sound plays here
};

// What the call code does for a session that carries call audio. Every call
// comes with the session's call-state lock held, so the call code's own
// locks (link, hub) always come after it.
class CallMedia {
 public:
  virtual ~CallMedia() = default;
  // Opens or closes the call audio and the computer-sound playback to match,
  // and keeps the session's call link in the hub only while phase is 2.
  virtual void apply(const CallSnapshot& state) = 0;
  // One datagram of the connection: call voice or the host's computer sound.
  virtual void datagram(std::span<const std::uint8_t> bytes, const CallSnapshot& state) = 0;
  // The host's call roster and names, handed to the call link; dropped
  // while the session has none.
  virtual void roster(std::vector<wire::CallPeer> peers) = 0;
  virtual void names(std::vector<std::string> names) = 0;
};

class ViewerCallState {
 public:
  // media: the audio provider; none when the session carries no call audio.
  explicit ViewerCallState(std::shared_ptr<CallMedia> media = {}) : media_(std::move(media)) {}

  bool has_provider() const { return media_ != nullptr; }
  CallSnapshot snapshot() const;

  // The host's call state: running or asking makes the session in a call,
  // leaving those phases ends it, any other move keeps the flag.
  void host_call_state(wire::CallStatus phase);
  // The user switches the host's computer sound on or off here.
  void set_sound(bool on);
  // The session ends: sound off, phase 0, the call audio closed.
  void session_ended();

  void datagram(std::span<const std::uint8_t> bytes);
  void roster(std::vector<wire::CallPeer> peers);
  void names(std::vector<std::string> names);

 private:
  void set_phase(wire::CallStatus phase);  // with mutex_ held

  mutable std::mutex mutex_;
  std::shared_ptr<CallMedia> media_;
  CallSnapshot state_;
};

}  // namespace zavc::viewer
