// The test audio provider: sine tones instead of devices, and outputs
// recorded into two buffers on a shared time base.
#pragma once

#include <chrono>
#include <memory>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "zavc/audio/io.hpp"

namespace zavc::audio {

struct Recording {
  // What a recording keeps: the newest seconds. A program that runs on the
  // tones for hours, a call now and then, holds no more than a test does.
  static constexpr std::size_t k_kept = 5 * 48000 * 2;

  std::mutex mutex;
  // Interleaved stereo on the provider's time base: samples[0] is sample
  // `first` since the provider's start.
  std::uint64_t first = 0;
  std::vector<float> samples;

  // Mixes `block` in at sample `at` (under the mutex); a stream opened long
  // after the last one starts afresh instead of filling the silence between.
  void add(std::uint64_t at, std::span<const float> block);
};

class TestAudio final : public AudioIo {
 public:
  static std::shared_ptr<TestAudio> create();

  // 440 Hz, 2 channels; `excluded` is true.
  Result<SystemSound> open_system_sound(SoundSink sink) override;
  // 880 Hz with the flag set, 660 Hz without; 1 channel.
  Result<StreamHandle> open_microphone(bool flag, SoundSink sink) override;
  // Records into the second buffer with the flag set, the first without.
  Result<StreamHandle> open_output(bool flag, SoundSource source) override;

  // 0: the first buffer (flag clear), 1: the second (flag set).
  std::shared_ptr<Recording> recording(int index) const { return recordings_[index]; }
  std::chrono::steady_clock::time_point started() const { return started_; }

 private:
  TestAudio();
  std::shared_ptr<Recording> recordings_[2];
  std::chrono::steady_clock::time_point started_;
};

// A thread that hands the sink a sine of `freq` Hz (amplitude 0.3, every
// channel alike) in real time, one block per 10 ms, until the handle goes.
StreamHandle spawn_sine_feeder(int channels, SoundSink sink, double freq);

}  // namespace zavc::audio
