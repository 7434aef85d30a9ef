// The call port of the host sessions on the call hub.
#include "host/call_port.hpp"

#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/calls/link.hpp"
#include "zavc/calls/quic_port.hpp"
#include "zavc/calls/roster.hpp"
#include "zavc/session_calls/session_call.hpp"
#include "zavc/calls/voice.hpp"

namespace zavc::host {

namespace {

// Holds only what the sessions share, the hub and the run's sound. What belongs to one call lives
// in the caller's SessionCall, where link and leg are either both set or both empty after a start
// or an end.
class HubCalls final : public CallPort {
 public:
  HubCalls(std::shared_ptr<calls::CallHub> hub, std::shared_ptr<audio::AudioIo> sound)
      : hub_(std::move(hub)), sound_(std::move(sound)) {}

  bool mic_muted() override { return !hub_->mic_enabled.load(); }

  void add_listener(std::function<void()> listener) override { calls::add_listener(*hub_, std::move(listener)); }

  void call_started(SessionCall& call) override {
    // A link the call already has is reused and keeps its transport; a new one sends over the
    // session's own connection.
    auto leg = call.link ? call.link : std::make_shared<session_calls::HostCall>();
    leg->hub = hub_;
    if (!leg->transport) leg->transport = calls::port_transport(calls::quic_datagram_port(call.conn));
    leg->peer_id = call.peer_id;
    leg->peer_name = call.peer_name;
    // The session's forwarders queue the host's call lists for its viewer.
    leg->roster_sender = [forward = call.roster](const calls::People& people) {
      // The forwarder is captured by copy, so the leg does not depend on the SessionCall staying
      // alive.
      if (forward) forward(calls::to_wire(people));
    };
    leg->speakers_sender = [forward = call.roster_names](const std::vector<std::string>& keys) {
      if (forward) forward(keys);
    };
    // The fields above must be filled before this call; state and leg are read back after it.
    session_calls::host_call_started(*leg);
    call.state = leg->state;
    if (leg->leg) {
      // A separate shared copy: whoever still holds it keeps a valid handle after call_ended
      // resets call.leg.
      call.leg = std::make_shared<const calls::CallLinkHandle>(*leg->leg);
      call.link = std::move(leg);
    } else {
      // No leg came out of the start, so the link is dropped as well, while call.state keeps what
      // the start reported.
      call.leg.reset();
      call.link.reset();
    }
  }

  void call_ended(SessionCall& call, zavc::calls::LegEnd why) override {
    // Must run before the resets, since it needs the link. A repeated end finds no link and only
    // clears the fields again.
    if (call.link) session_calls::host_call_ended(*call.link, why);
    call.link.reset();
    call.leg.reset();
    call.state = CallStatus::NoCall;
  }

  void set_identity(SessionCall& call) override {
    // Nothing to update without a link: call_started copies the identity from the call anyway.
    if (!call.link) return;
    HostCall& leg = *call.link;
    leg.peer_id = call.peer_id;
    leg.peer_name = call.peer_name;
    // The name is held twice, in the link and behind the leg's handle, so both are changed.
    if (leg.leg) calls::set_link_identity(*leg.leg, call.peer_id, call.peer_name);
  }

  void set_participants(const calls::CallLinkHandle& leg, const std::vector<wire::CallPeer>& people) override {
    calls::set_link_participants(leg, calls::from_wire(people));
  }

  void set_names(const calls::CallLinkHandle& leg, const std::vector<std::string>& names) override {
    calls::set_link_names(leg, names);
  }

  Result<audio::SystemSound> start_computer_sound(const SessionCall& call) override {
    auto io = call.audio ? call.audio : sound_;
    // Checked first, so no encoder is created when there is no device to capture from.
    if (!io) return fail("устройства звука нет");
    ZAVC_ASSIGN_OR_RETURN(auto encoder, audio::Encoder::create(false));
    // The sink gets its own encoder and a transport built from call.conn, not the leg's, so no
    // call has to be running.
    auto sink =
        calls::computer_sound_sink(std::move(encoder), calls::port_transport(calls::quic_datagram_port(call.conn)));
    return io->open_system_sound(std::move(sink));
  }

  void feed_audio(const calls::CallLinkHandle& leg, std::uint8_t code, std::uint16_t seq,
                  std::span<const std::uint8_t> packet) override {
    calls::feed_link_audio(*leg.link, code, seq, packet);
  }

 private:
  using HostCall = session_calls::HostCall;
  const std::shared_ptr<calls::CallHub> hub_;
  const std::shared_ptr<audio::AudioIo> sound_;  // the run's
};

}  // namespace

std::shared_ptr<CallPort> hub_calls(std::shared_ptr<calls::CallHub> hub, std::shared_ptr<audio::AudioIo> sound) {
  return std::make_shared<HubCalls>(std::move(hub), std::move(sound));
}

void use_call_hub(HostEnv& env, std::shared_ptr<calls::CallHub> hub, std::shared_ptr<calls::AudioProvider> sound) {
  // The port is replaced on every use, unlike the two audio sources below, which keep a value set
  // earlier.
  env.calls = hub_calls(std::move(hub), sound ? sound->io() : nullptr);
  if (!sound) return;
  if (!env.test_audio)
    env.test_audio = [tones = sound->test_tones()] { return std::shared_ptr<audio::AudioIo>(tones); };
  // Captures the io object itself, so each call returns that same one.
  if (!env.devices) env.devices = [io = sound->io()] { return io; };
}

}  // namespace zavc::host
