#include "ui/session_window/call_audio.hpp"

#include "calls/link.hpp"
#include "calls/quic_port.hpp"
#include "calls/session_call.hpp"

namespace zavc::ui::session_window {

namespace {

class HubCallMedia final : public viewer::CallMedia {
 public:
  explicit HubCallMedia(std::shared_ptr<app_audio::SessionCall> call) : call_(std::move(call)) {}
  void apply(const viewer::CallSnapshot& state) override { app_audio::apply_host_call_state(*call_, state.phase); }
  void datagram(std::span<const std::uint8_t> bytes, const viewer::CallSnapshot&) override {
    app_audio::receive_datagram(*call_, bytes);
  }
  void roster(std::vector<wire::CallPeer> peers) override { app_audio::apply_host_roster(*call_, peers); }
  void names(std::vector<std::string> names) override { app_audio::apply_host_speakers(*call_, std::move(names)); }

 private:
  std::shared_ptr<app_audio::SessionCall> call_;
};

}  // namespace

CallAudio::CallAudio(std::function<void(wire::ViewerMsg)> send, std::string peer_id, std::string peer_name) {
  app_audio::ViewerCallPort port;
  port.datagrams = std::make_shared<calls::DatagramQueue>();
  port.send = std::move(send);
  call_ = app_audio::new_call_receiver(std::move(port));
  calls::set_session_peer(*call_, std::move(peer_id), std::move(peer_name));
  media_ = std::make_shared<HubCallMedia>(call_);
}

CallAudio::~CallAudio() { end(); }

core::Task<void> CallAudio::pump(p2p::Connection conn) {
  return calls::pump_datagrams(call_->port.datagrams, calls::quic_datagram_port(std::move(conn)));
}

void CallAudio::set_mic(bool on) { calls::set_mic_enabled(*call_, on); }

void CallAudio::join() { app_audio::set_call_joined(*call_, true); }

void CallAudio::set_joined(bool on) { app_audio::set_call_joined(*call_, on); }

void CallAudio::set_remote_sound(bool on) { app_audio::set_remote_sound(*call_, on); }

void CallAudio::end() {
  if (std::exchange(ended_, true)) return;
  app_audio::end_session_call(*call_);
  call_->port.datagrams->close();
}

}  // namespace zavc::ui::session_window
