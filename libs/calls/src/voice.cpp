// The microphone consumer, the hub's playback source and the render callback.
#include "zavc/calls/voice.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>

#include "zavc/audio/voice.hpp"
#include "zavc/core/log.hpp"

namespace zavc::calls {
namespace {

constexpr const char* k_log = "zavlink_poc::calls";
constexpr auto k_stats_every = std::chrono::seconds(30);

using Frame = std::array<float, audio::k_frame>;

std::string optional_text(const std::optional<int>& v) { return v ? std::to_string(*v) : "None"; }

struct ChainState {
  ChainState(const std::shared_ptr<CallHub>& hub)
      : chain(hub->far_end, hub->far_end_on), hub(hub), stats_at(std::chrono::steady_clock::now()) {
    processed.reserve(1920);
    pending.reserve(3840);
  }

  void operator()(std::span<const float> block) {
    auto h = hub.lock();
    if (!h) return;
    const VoiceSettings settings = h->voice_settings();
    processed.clear();
    chain.process(block, settings, processed);
    pending.insert(pending.end(), processed.begin(), processed.end());
    h->mic_level.store(chain.level(), std::memory_order_relaxed);
    log_stats(settings);
    std::size_t at = 0;
    for (; pending.size() - at >= audio::k_frame; at += audio::k_frame) {
      send_frame(*h, std::span<const float>(pending).subspan(at, audio::k_frame));
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
  }

  void log_stats(const VoiceSettings& settings) {
    const auto now = std::chrono::steady_clock::now();
    if (now - stats_at <= k_stats_every) return;
    stats_at = now;
    const auto stats = chain.echo_stats();
    if (!stats.erle_db && !stats.delay_ms) return;
    ZLOG_INFO(k_log, "голос: эхоподавление", log::kv("echo", settings.echo),
              log::kv("delay", optional_text(stats.delay_ms)), log::kv("erle", optional_text(stats.erle_db)),
              log::kv("agc", chain.agc_gain()));
  }

  void send_frame(CallHub& h, std::span<const float> voice) {
    const bool mic_on = h.mic_enabled.load();
    const auto legs = links(h);
    const auto skip = suppressed_links(h, legs);
    for (std::size_t i = 0; i < legs.size(); ++i) {
      if (skip[i]) continue;
      CallLink& link = *legs[i];
      const bool relayed = link.pop_mix(relay);
      // Nothing to relay and nothing to say: no packet, no sequence number used.
      if (!relayed && !mic_on) continue;
      for (std::size_t k = 0; k < audio::k_frame; ++k) {
        mixed[k] = audio::soft_limit((relayed ? relay[k] : 0.0f) + (mic_on ? voice[k] : 0.0f));
      }
      // Encoded under the leg's lock, sent after it.
      for (auto& packet : link.encode(mixed)) {
        packet[0] = static_cast<std::uint8_t>(link.send_code + 1);
        link.transport(std::move(packet));
      }
    }
  }

  audio::voice::VoiceChain chain;
  std::weak_ptr<CallHub> hub;
  std::vector<float> processed;
  std::vector<float> pending;
  Frame relay{};
  Frame mixed{};
  std::chrono::steady_clock::time_point stats_at;
};

struct ReceiveState {
  explicit ReceiveState(const std::shared_ptr<CallHub>& hub) : hub(hub) {}

  void operator()(std::span<float> out) {
    auto h = hub.lock();
    if (!h) return;
    while (ring.size() < out.size()) produce(*h);
    ring.pop(out);
    if (ring.size() > k_voice_ring_keep) ring.drop_front(ring.size() - k_voice_ring_keep);
  }

  // One 20 ms block of every leg's voice.
  void produce(CallHub& h) {
    const auto legs = links(h);
    const auto skip = suppressed_links(h, legs);
    const float volume = h.voice_settings().volume;
    frames.assign(legs.size(), std::nullopt);
    for (std::size_t i = 0; i < legs.size(); ++i) {
      CallLink& link = *legs[i];
      // Drained whether or not the leg is heard, so it never falls behind.
      Frame frame;
      if (link.next_frame(frame) && !skip[i]) frames[i] = frame;
      double energy = 0;
      if (frames[i]) {
        for (float x : *frames[i]) energy += double(x) * double(x);
      }
      const auto rms = static_cast<float>(std::sqrt(energy / double(audio::k_frame)));
      const float decayed = k_level_decay * link.level.load(std::memory_order_relaxed);
      link.level.store(std::isnan(decayed) ? rms : std::max(rms, decayed), std::memory_order_relaxed);
    }
    if (legs.size() >= 2) relay(legs, skip);
    const float gain = std::clamp(volume, 0.0f, 2.0f);
    std::array<float, 2 * audio::k_frame> block;
    for (std::size_t k = 0; k < audio::k_frame; ++k) {
      float sum = 0;
      for (const auto& f : frames) {
        if (f) sum += (*f)[k];
      }
      const float s = audio::soft_limit(sum * gain);
      block[2 * k] = s;
      block[2 * k + 1] = s;
    }
    ring.push(block);
  }

  // Each leg's peer hears the other legs: this computer is the bridge.
  void relay(const std::vector<std::shared_ptr<CallLink>>& legs, const std::vector<bool>& skip) {
    for (std::size_t i = 0; i < legs.size(); ++i) {
      if (skip[i]) continue;
      Frame sum{};
      bool any = false;
      for (std::size_t j = 0; j < legs.size(); ++j) {
        if (j == i || !frames[j]) continue;
        any = true;
        for (std::size_t k = 0; k < audio::k_frame; ++k) sum[k] += (*frames[j])[k];
      }
      if (!any) continue;
      legs[i]->push_mix(sum);
    }
  }

  std::weak_ptr<CallHub> hub;
  audio::SampleFifo ring{k_voice_ring};
  std::vector<std::optional<Frame>> frames;
};

}  // namespace

audio::SoundSink voice_chain_task(const std::shared_ptr<CallHub>& hub) {
  auto state = std::make_shared<ChainState>(hub);
  return [state](std::span<const float> block) { (*state)(block); };
}

audio::SoundSource voice_receive_task(const std::shared_ptr<CallHub>& hub) {
  auto state = std::make_shared<ReceiveState>(hub);
  return [state](std::span<float> out) { (*state)(out); };
}

void voice_send_task(OutputQueue& queue, std::vector<float>& scratch, std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  const std::size_t sources = queue.mix_sources(out, scratch);
  // A single source limited itself already.
  if (sources > 1) {
    for (float& x : out) x = audio::soft_limit(x);
  }
  queue.feed_echo_reference(out);
}

audio::SoundSink computer_sound_sink(audio::Encoder encoder, AudioTransport transport) {
  struct State {
    audio::Encoder encoder;
    AudioTransport transport;
  };
  auto state = std::make_shared<State>(State{std::move(encoder), std::move(transport)});
  return [state](std::span<const float> block) {
    for (auto& packet : state->encoder.encode_frame(block)) {
      packet[0] = static_cast<std::uint8_t>(k_code_computer + 1);
      state->transport(std::move(packet));
    }
  };
}

audio::SoundSource computer_sound_source(std::shared_ptr<audio::SharedDecoder> decoder,
                                         const std::shared_ptr<CallHub>& hub) {
  struct State {
    audio::Mixer mixer;
    std::weak_ptr<CallHub> hub;
  };
  auto state = std::make_shared<State>();
  if (decoder) state->mixer.decoders.push_back(std::move(decoder));
  state->hub = hub;
  return [state](std::span<float> out) {
    if (auto h = state->hub.lock()) state->mixer.volume = std::clamp(h->voice_settings().pc_volume, 0.0f, 2.0f);
    audio::mix_output(state->mixer, out);
  };
}

}  // namespace zavc::calls
