// Tone feeders and output recorders paced by the monotonic clock.
#include "zavc/audio/test_audio.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <stop_token>
#include <thread>

namespace zavc::audio {
namespace {

using std::chrono::steady_clock;
// Only sets how often the loops wake. The amount of sound comes from the clock, so a late wake-up
// is made good by a bigger block.
constexpr auto k_pace = std::chrono::milliseconds(10);

// Frames due at 48 kHz after `elapsed`: whole seconds and whole milliseconds.
std::uint64_t frames_due(steady_clock::duration elapsed) {
  // Rounded down to whole milliseconds: 1234 ms gives 48000 + 234 * 48 = 59232 frames.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return static_cast<std::uint64_t>(ms / 1000) * 48000 + static_cast<std::uint64_t>(ms % 1000) * 48;
}

// Releasing the handle stops the thread and waits for it, so the sink or
// source is gone when the release returns.
class ThreadStream final : public StreamHandle::Stream {
 public:
  template <class F>
  explicit ThreadStream(F body) : thread_([body = std::move(body)](std::stop_token stop) mutable { body(stop); }) {}
  ~ThreadStream() override {
    // The jthread member joins when it is destroyed. A thread can't join itself, so in that case
    // it is detached, and the stop request made here still ends its loop.
    thread_.request_stop();
    // Released from its own sink: the loop ends by itself.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  }

 private:
  std::jthread thread_;
};

}  // namespace

// Sends the sine from its own thread, the same value on each channel. A wake after 10 ms sends 480
// frames, which is 960 floats in stereo.
StreamHandle spawn_sine_feeder(int channels, SoundSink sink, double freq) {
  return StreamHandle(
      std::make_unique<ThreadStream>([channels, sink = std::move(sink), freq](const std::stop_token& stop) mutable {
        const auto start = steady_clock::now();
        const double step = 2.0 * std::numbers::pi * freq / 48000.0;
        std::uint64_t sent = 0;
        std::vector<float> block;
        while (!stop.stop_requested()) {
          const std::uint64_t due = frames_due(steady_clock::now() - start);
          if (due > sent) {
            block.resize(static_cast<std::size_t>(due - sent) * static_cast<std::size_t>(channels));
            for (std::uint64_t f = sent; f < due; ++f) {
              // The phase comes from the frame's number since the start, so the wave runs on
              // unbroken across blocks of different sizes.
              const auto v = static_cast<float>(0.3 * std::sin(step * static_cast<double>(f)));
              for (int c = 0; c < channels; ++c) block[(f - sent) * channels + c] = v;
            }
            sent = due;
            sink(block);
          }
          std::this_thread::sleep_for(k_pace);
        }
        // Destroys what the sink captured here, on the thread, before a join in ~ThreadStream()
        // can return.
        sink = nullptr;
      }));
}

// Mixes `block` into the recording at position `at`, counted in interleaved samples; `first` is
// the position of samples[0]. open_output() calls this with the recording's mutex held.
void Recording::add(std::uint64_t at, std::span<const float> block) {
  // A jump of more than k_kept past the end starts afresh, instead of filling the gap with a long
  // run of zeros.
  if (at > first + samples.size() + k_kept) {
    samples.clear();
    first = at;
  }
  // The part older than `first` is gone already, so it is cut off. With first 1000, a block of 250
  // at 900 loses 100 samples and lands at 1000.
  if (at < first) {
    const auto late = std::min<std::uint64_t>(first - at, block.size());
    block = block.subspan(static_cast<std::size_t>(late));
    at += late;
  }
  const auto from = static_cast<std::size_t>(at - first);
  // New room is zeroed, so short gaps read as silence and the += below works on fresh samples.
  // Blocks that overlap add up.
  if (samples.size() < from + block.size()) samples.resize(from + block.size(), 0.0f);
  for (std::size_t i = 0; i < block.size(); ++i) samples[from + i] += block[i];
  // Dropped in whole stretches, so the copy is paid once per k_kept samples.
  if (samples.size() > 2 * k_kept) {
    const std::size_t drop = samples.size() - k_kept;
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(drop));
    first += drop;
  }
}

TestAudio::TestAudio()
    : recordings_{std::make_shared<Recording>(), std::make_shared<Recording>()}, started_(steady_clock::now()) {}

std::shared_ptr<TestAudio> TestAudio::create() { return std::shared_ptr<TestAudio>(new TestAudio()); }

// The 440 Hz here and the 660 or 880 Hz of the microphone are the three tones strongest_tone()
// chooses between.
Result<SystemSound> TestAudio::open_system_sound(SoundSink sink) {
  return SystemSound{spawn_sine_feeder(2, std::move(sink), 440.0), true};
}

Result<StreamHandle> TestAudio::open_microphone(bool flag, SoundSink sink) {
  return spawn_sine_feeder(1, std::move(sink), flag ? 880.0 : 660.0);
}

Result<StreamHandle> TestAudio::open_output(bool flag, SoundSource source) {
  auto rec = recordings_[flag ? 1 : 0];
  // All outputs count from the same start, so two that share a recording land at matching
  // positions and are summed.
  const auto started = started_;
  return StreamHandle(
      std::make_unique<ThreadStream>([source = std::move(source), rec, started](const std::stop_token& stop) mutable {
        std::uint64_t pos = frames_due(steady_clock::now() - started);
        std::vector<float> block;
        while (!stop.stop_requested()) {
          std::this_thread::sleep_for(k_pace);
          const std::uint64_t due = frames_due(steady_clock::now() - started);
          if (due <= pos) continue;
          // Always stereo, and zeroed so that a source that writes nothing is recorded as silence.
          block.assign(static_cast<std::size_t>(due - pos) * 2, 0.0f);
          source(block);
          // Taken only after source() has returned, so the source never runs with the recording
          // locked.
          std::lock_guard lock(rec->mutex);
          rec->add(pos * 2, block);
          pos = due;
        }
        source = nullptr;
      }));
}

}  // namespace zavc::audio
