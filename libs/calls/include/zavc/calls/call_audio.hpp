// The calls' own audio: which provider opens the devices (the sound devices
// or the test tones), the two shared sound outputs that several playback
// sources feed at once, and the read-out of recorded test output.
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

// Puts the test tones in place of the devices from now on (the previous
// source is dropped). Install before any call starts.
void set_test_source(std::shared_ptr<audio::TestAudio> source);
std::shared_ptr<audio::TestAudio> test_source();
// Installs a new TestAudio when the hooks ask for the test tones
// (ZAVC_TEST_TONES=1); true then.
bool install_test_source(const core::TestHooks& hooks);

// The installed test source, or the device-backed provider. On Linux the
// device-backed computer sound is the default output's monitor: it includes
// this program's own playback (the capture reports excluded = false), so a
// host in a call with computer sound on sends the call's voices back too.
std::shared_ptr<audio::AudioIo> provider();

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

// The test queue when prefer_test is true and a test source is installed,
// else the real one. Both live until the process ends.
std::shared_ptr<OutputQueue> shared_queue(bool prefer_test);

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

// A hub on the shared output (the test one when is_test) and the provider,
// with the default voice settings; a test source installed later turns its
// noise and level processing the way it turns a new hub's.
std::shared_ptr<CallHub> make_shared_hub(bool is_test);

}  // namespace zavc::calls
