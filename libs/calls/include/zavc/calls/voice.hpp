// The call's voice path on device threads: the microphone consumer (voice
// chain, one encoded packet per 20 ms frame and leg), the hub's playback
// source (one decoded frame per leg, mixed for the speakers and relayed to
// the other legs), and the output's render callback.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/audio/io.hpp"
#include "zavc/audio/mixer.hpp"

namespace zavc::calls {

inline constexpr std::size_t k_voice_ring = 19200;      // stereo samples the playback source may hold
inline constexpr std::size_t k_voice_ring_keep = 9600;  // 100 ms left after a fill at most
inline constexpr float k_level_decay = 0.9f;

// The microphone consumer of the hub: runs the voice chain on every block,
// writes mic_level, and per 960 processed samples sends each leg that is
// not suppressed this computer's voice (when the microphone is on) plus the
// voices relayed from the other legs.
audio::SoundSink voice_chain_task(const std::shared_ptr<CallHub>& hub);

// The hub's playback source: every 20 ms one frame from each leg's decoder,
// the legs' levels, the relay into each leg's mix queue, and the sum of all
// legs at the hub's volume for the speakers.
audio::SoundSource voice_receive_task(const std::shared_ptr<CallHub>& hub);

// The render callback of an output: the sum of the queue's sources,
// limited when there are several; feeds the echo reference.
void voice_send_task(OutputQueue& queue, std::vector<float>& scratch, std::span<float> out);

// The host's sink of captured computer sound (interleaved stereo): every
// 20 ms frame becomes one Opus packet of code 0 (first byte 1), handed to
// the transport as it is. Runs on the capture's thread only.
audio::SoundSink computer_sound_sink(audio::Encoder encoder, AudioTransport transport);

// A viewer's playback source of the host's computer sound, at the hub's
// computer-sound volume. Silent without a decoder.
audio::SoundSource computer_sound_source(std::shared_ptr<audio::SharedDecoder> decoder,
                                         const std::shared_ptr<CallHub>& hub);

}  // namespace zavc::calls
