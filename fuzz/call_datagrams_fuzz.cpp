// A peer's call-audio datagrams on both receiving sides: a viewer session in
// a running call with the host's computer sound on, and a host's leg. Each
// record of the input is a datagram (2-byte big-endian length, then its
// bytes); a zero length is a playout tick, which renders 20 ms from both
// sides' outputs.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "zavc/calls/link.hpp"
#include "zavc/session_calls/session_call.hpp"
#include "fake_audio.hpp"

namespace {

using namespace zavc;

constexpr std::size_t k_tick_samples = 2 * audio::k_frame;  // stereo output

// Each hub keeps a leg of its own for the whole run, so its devices and
// echo canceller open once rather than for every input.
struct Rigs {
  calls::testing::Rig viewer{false};
  calls::testing::Rig host{false};
  calls::CallLinkHandle viewer_anchor = *calls::add_link(viewer.hub, calls::testing::leg_spec("100", "", false));
  calls::CallLinkHandle host_anchor = *calls::add_link(host.hub, calls::testing::leg_spec("200", "", true));
};

Rigs& rigs() {
  static Rigs* r = new Rigs;  // leaked: static destructors would race the hubs' users
  return *r;
}

void check_parse(std::span<const std::uint8_t> data) {
  auto d = calls::parse_audio_datagram(data);
  if (!d) return;
  if (d->code > calls::k_code_viewer_voice || data.size() < 4) __builtin_trap();
  if (d->packet.data() != data.data() + 3 || d->packet.size() != data.size() - 3) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& r = rigs();
  auto queue = std::make_shared<calls::DatagramQueue>();
  auto viewer = session_calls::new_call_receiver(session_calls::ViewerCallPort{queue, [](wire::ViewerMsg) {}},
                                                 r.viewer.hub, r.viewer.io);
  session_calls::apply_host_call_state(*viewer, wire::CallStatus::Running);
  session_calls::set_remote_sound(*viewer, true);
  auto leg = calls::add_link(r.host.hub, calls::testing::leg_spec("300-000-000", "Клиент", true));
  if (!leg) __builtin_trap();

  std::size_t off = 0;
  while (off + 2 <= size) {
    const std::size_t len = static_cast<std::size_t>(data[off] << 8 | data[off + 1]);
    off += 2;
    if (len == 0) {
      (void)r.viewer.io->render(k_tick_samples);
      (void)r.host.io->render(k_tick_samples);
      continue;
    }
    if (len > size - off) break;
    const std::span<const std::uint8_t> datagram(data + off, len);
    off += len;
    check_parse(datagram);
    session_calls::receive_datagram(*viewer, datagram);
    calls::feed_link_datagram(*leg->link, datagram);
    // However many packets arrive between playouts, each decoder keeps a few.
    if (leg->link->buffered() > audio::Decoder::k_push_cap) __builtin_trap();
    const auto v = viewer->view();
    if (v.leg && v.leg->buffered() > audio::Decoder::k_push_cap) __builtin_trap();
    if (v.decoder) {
      std::lock_guard lock(v.decoder->mutex);
      if (v.decoder->decoder.buffered() > audio::Decoder::k_push_cap) __builtin_trap();
    }
  }

  session_calls::end_session_call(*viewer);
  calls::remove_link(std::move(*leg), calls::LegEnd::EndedHere);
  queue->close();
  return 0;
}
