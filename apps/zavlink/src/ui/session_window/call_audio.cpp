/*
 * Joins one session's call to the process's call hub. The constructor builds the call's receiver
 * around a datagram queue and wraps it in a media object, through which the session hands in the
 * host's state, voice, roster and names; pump() moves the same queue's datagrams onto the
 * connection. The switches act on that one shared call object, and end() leaves the call and
 * closes the queue.
 */
#include "ui/session_window/call_audio.hpp"

#include "zavc/calls/link.hpp"
#include "zavc/calls/quic_port.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/session_calls/session_call.hpp"
#include "zavc/audio/io.hpp"
#include "zavc/core/log.hpp"

namespace zavc::ui::session_window {

namespace {

// Shares ownership of the call, so a session still holding media() can deliver to it after the
// CallAudio has gone.
class HubCallMedia final : public viewer::CallMedia {
 public:
  explicit HubCallMedia(std::shared_ptr<session_calls::SessionCall> call) : call_(std::move(call)) {}
  void apply(const viewer::CallSnapshot& state) override { session_calls::apply_host_call_state(*call_, state.phase); }
  void datagram(std::span<const std::uint8_t> bytes, const viewer::CallSnapshot&) override {
    session_calls::receive_datagram(*call_, bytes);
  }
  void roster(std::vector<wire::CallPeer> peers) override { session_calls::apply_host_roster(*call_, peers); }
  void names(std::vector<std::string> names) override { session_calls::apply_host_speakers(*call_, std::move(names)); }

 private:
  std::shared_ptr<session_calls::SessionCall> call_;
};

}  // namespace

CallAudio::CallAudio(std::shared_ptr<zavc::calls::CallHub> hub, std::function<void(wire::ViewerMsg)> send,
                     std::string peer_id, std::string peer_name) {
  session_calls::ViewerCallPort port;
  port.datagrams = std::make_shared<calls::DatagramQueue>();
  port.send = std::move(send);
  call_ = session_calls::new_call_receiver(std::move(port), std::move(hub));
  session_calls::set_session_peer(*call_, std::move(peer_id), std::move(peer_name));
  media_ = std::make_shared<HubCallMedia>(call_);
}

CallAudio::~CallAudio() { end(); }

core::Task<void> CallAudio::pump(p2p::Connection conn) {
  return calls::pump_datagrams(call_->port.datagrams, calls::quic_datagram_port(std::move(conn)));
}

void CallAudio::set_mic(bool on) { session_calls::set_mic_enabled(*call_, on); }

void CallAudio::join() { session_calls::set_call_joined(*call_, true); }

void CallAudio::set_joined(bool on) { session_calls::set_call_joined(*call_, on); }

bool CallAudio::devices_ready() const {
  const auto& hub = call_->hub;
  if (!hub) return false;
  if (hub->devices_open()) return true;
  // The devices the call itself opens.
  auto io = hub->audio.provider ? hub->audio.provider() : nullptr;
  if (!io) return false;
  // The callback is empty because only the opening matters. mic stays held while the output is
  // tried, so a yes covers both being open together.
  auto mic = io->open_microphone(hub->is_test, [](std::span<const float>) {});
  if (!mic) {
    ZLOG_WARN("zavlink_poc::audio", "микрофон не открыть", log::kv("error", mic.error().full()));
    return false;
  }
  auto out = io->open_output(hub->is_test, [](std::span<float>) {});
  if (!out) {
    ZLOG_WARN("zavlink_poc::audio", "вывод звука не открыть", log::kv("error", out.error().full()));
    return false;
  }
  return true;
}

void CallAudio::set_remote_sound(bool on) { session_calls::set_remote_sound(*call_, on); }

void CallAudio::note_end(std::optional<model::CallEnd> how) {
  using zavc::calls::LegEnd;
  // No value means the end came from here; Lost stays Lost, and any other CallEnd is told as the
  // peer leaving.
  const LegEnd why = !how ? LegEnd::EndedHere : *how == model::CallEnd::Lost ? LegEnd::Lost : LegEnd::PeerLeft;
  session_calls::note_session_end(*call_, why);
}

void CallAudio::end() {
  // The first call does the work: the destructor calls end() again, and after an explicit end() it
  // returns here.
  if (std::exchange(ended_, true)) return;
  session_calls::end_session_call(*call_);
  call_->port.datagrams->close();
}

}  // namespace zavc::ui::session_window
