// The calls' own audio: the run's provider that opens the devices (the sound
// devices or the test tones) with its two shared sound outputs, which several
// playback sources feed at once, and the read-out of recorded test output.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "zavc/audio/echo.hpp"
#include "zavc/audio/io.hpp"
#include "zavc/audio/test_audio.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/test_hooks.hpp"

namespace zavc::calls {

class CallHub;

using ProviderFn = std::function<std::shared_ptr<audio::AudioIo>()>;

class OutputQueue;

struct OutputSubscription;

// One sound output fed by any number of playback sources. The device opens
// with the first source and closes after the last one.
class OutputQueue {
 public:
  OutputQueue(bool is_test, ProviderFn provider);
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  bool is_test() const { return is_test_; }
  bool is_open() const;
  std::size_t source_count() const;

  // Where every played block goes while `active` is on: the far-end
  // reference of the echo canceller of the hub this output serves.
  void set_echo_reference(std::shared_ptr<audio::FarEndBuffer> buffer, std::shared_ptr<std::atomic<bool>> active);

  // For the render callback: adds every source's block into out (which
  // the caller zeroed) and returns how many sources there were.
  std::size_t mix_sources(std::span<float> out, std::vector<float>& scratch);
  // Appends a played block to the echo reference while that is armed.
  void feed_echo_reference(std::span<const float> played);

 private:
  friend Result<OutputSubscription> open_call_audio(const std::shared_ptr<OutputQueue>&, audio::SoundSource);
  friend void close_call_audio(const OutputSubscription&);

  const bool is_test_;
  const ProviderFn provider_;
  std::mutex open_mutex_;  // serialises subscribing and releasing
  mutable std::mutex stream_mutex_;
  std::optional<audio::StreamHandle> stream_;
  mutable std::mutex sources_mutex_;
  std::vector<std::pair<std::uint64_t, audio::SoundSource>> sources_;
  std::shared_ptr<audio::FarEndBuffer> echo_buffer_;
  std::shared_ptr<std::atomic<bool>> echo_active_;
  std::atomic<std::uint64_t> next_source_id_{1};
};

// A playback source subscribed to a queue; close_call_audio releases it.
struct OutputSubscription {
  std::shared_ptr<OutputQueue> queue;
  std::uint64_t id = 0;
};

// Adds the source and opens the output when it is the first; on a failed
// opening the source is taken out again and the device's error returned.
Result<OutputSubscription> open_call_audio(const std::shared_ptr<OutputQueue>& queue, audio::SoundSource source);
// Removes the source; the last one closes the output.
void close_call_audio(const OutputSubscription& subscription);

// The left channel of one side's recorded test output, from index start on
// (the recordings are stereo, so it is every second value).
std::vector<float> level_history(const audio::TestAudio& source, bool real_side, std::size_t start);
// Where the recordings stand now: two channels at 48 kHz make 96 values for
// each millisecond since the source started.
std::size_t recording_position(const audio::TestAudio& source);

// The run's sound: the devices, or the test tones standing in for them
// (ZAVC_TEST_TONES=1, the self-test). A run makes one at its start and hands
// it to everything that opens sound: its call hubs, the receivers of its
// viewer sessions' calls (through their hub), the voice notes and the host's
// computer sound. Its outputs live as long as it and its hubs do.
class AudioProvider {
 public:
  static std::shared_ptr<AudioProvider> devices();
  static std::shared_ptr<AudioProvider> tones(std::shared_ptr<audio::TestAudio> tones);
  // The tones when the hooks ask for them (a new source, logged), else the devices.
  static std::shared_ptr<AudioProvider> for_run(const core::TestHooks& hooks);

  AudioProvider(const AudioProvider&) = delete;
  AudioProvider& operator=(const AudioProvider&) = delete;

  // What opens the microphone, the outputs and the computer's sound. On
  // Linux the devices' computer sound is the default output's monitor: it
  // includes this program's own playback (the capture reports excluded =
  // false), so a host in a call with computer sound on sends the call's
  // voices back too.
  const std::shared_ptr<audio::AudioIo>& io() const { return io_; }
  // The tones while they stand in for the devices, else null.
  const std::shared_ptr<audio::TestAudio>& test_tones() const { return tones_; }
  // The output a hub plays on: the tones' second side when is_test and the
  // tones are on, else the first (the devices' one output).
  std::shared_ptr<OutputQueue> output(bool is_test);
  // A hub on the output of its side, with the default voice settings of
  // this provider.
  std::shared_ptr<CallHub> make_hub(bool is_test);

 private:
  AudioProvider(std::shared_ptr<audio::AudioIo> io, std::shared_ptr<audio::TestAudio> tones);

  const std::shared_ptr<audio::AudioIo> io_;
  const std::shared_ptr<audio::TestAudio> tones_;
  std::mutex mutex_;
  std::shared_ptr<OutputQueue> outputs_[2];  // made on first use
};

}  // namespace zavc::calls
