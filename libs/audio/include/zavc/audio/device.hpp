// Microphone and speaker streams: one named thread per open stream
// ("zavc-mic", "zavc-out") owning a PulseAudio stream on the default source
// or sink, and the data callbacks that turn device blocks into the engine's
// 48 kHz format and back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zavc/audio/io.hpp"
#include "zavc/core/error.hpp"

namespace zavc::audio::device_mac {

using Duration = std::chrono::steady_clock::duration;
inline constexpr Duration k_ready_wait = std::chrono::seconds(5);

// Linear interpolation with one sample of delay; joins blocks of any size.
struct Resampler {
  explicit Resampler(double step) : step(step) {}
  void process(std::span<const float> input, std::vector<float>& out);
  double step;  // input samples per output sample
  double pos = 0;
  float last = 0;
};

struct InputState {
  InputState(std::uint32_t sample_rate, std::size_t data_channels, SoundSink sink);
  std::vector<float> mono;
  std::vector<float> out;
  std::size_t data_channels;
  Resampler resampler;
  SoundSink sink;
};

// One hardware buffer of interleaved device samples: mixed to mono,
// resampled to 48 kHz, handed to the sink.
void input_callback(InputState& state, std::span<const float> data);
void input_callback(InputState& state, std::span<const std::int16_t> data);

struct RenderState {
  RenderState(std::uint32_t sample_rate, std::size_t data_channels, SoundSource source);
  std::vector<float> pending;  // 48 kHz stereo not yet played
  std::vector<float> block;    // 960 samples handed to the source
  SoundSource source;
  double pos = 0;
  std::size_t data_channels;
  double step;  // source frames per device frame
};

// Fills one hardware buffer (already silent) from the source at the
// device's rate and channel layout.
void render_callback(RenderState& state, std::span<float> data);
void render_callback(RenderState& state, std::span<std::int16_t> data);

// The link between an opener and its device thread: one reply, then a stop.
class DeviceLink {
 public:
  void reply(Result<void> r);
  // Blocks until the handle is released (or the opener gave up).
  void wait_stop();
  bool stopped() const;
  // Called once on stop, from the stopping thread (wakes a main loop).
  void on_stop(std::function<void()> waker);

  struct State;
  explicit DeviceLink(std::shared_ptr<State> s) : s_(std::move(s)) {}

 private:
  std::shared_ptr<State> s_;
};

// Starts a thread named `name` running body, waits up to `ready_wait` for
// its reply and hands back a handle whose release stops and joins it. An
// error reply joins the thread and is returned; no reply in time detaches
// it, tells it to stop and fails with `timeout_text`.
Result<StreamHandle> open_device_thread(std::string name, std::function<void(DeviceLink)> body, Duration ready_wait,
                                        std::string timeout_text);

// The default input device as mono 48 kHz blocks. The flag is unused.
Result<StreamHandle> open_input(bool flag, SoundSink sink, Duration ready_wait = k_ready_wait);
// The default output device, filled with interleaved stereo 48 kHz blocks.
Result<StreamHandle> open_output(bool flag, SoundSource source, Duration ready_wait = k_ready_wait);

}  // namespace zavc::audio::device_mac

namespace zavc::audio::mac_capture {

inline constexpr std::chrono::seconds k_start_wait{8};

// The computer's sound: the default output's monitor, interleaved stereo
// 48 kHz. It includes this program's own playback (`excluded` is false).
Result<SystemSound> start_system_audio(SoundSink sink, device_mac::Duration ready_wait = k_start_wait);

}  // namespace zavc::audio::mac_capture
