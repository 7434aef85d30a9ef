// The audio provider seam of calls and voice notes: computer sound,
// microphone and speakers, each a running stream behind an owned handle.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "zavc/core/error.hpp"

namespace zavc::audio {

// Receives blocks of 48 kHz float samples (mono from the microphone,
// interleaved stereo for computer sound), on the provider's thread.
using SoundSink = std::function<void(std::span<const float>)>;
// Fills a zeroed block of interleaved stereo 48 kHz samples.
using SoundSource = std::function<void(std::span<float>)>;

// Owns a running stream; releasing it stops the stream.
class StreamHandle {
 public:
  struct Stream {
    virtual ~Stream() = default;
  };
  StreamHandle() = default;
  explicit StreamHandle(std::unique_ptr<Stream> s) : stream_(std::move(s)) {}
  explicit operator bool() const { return stream_ != nullptr; }
  void reset() { stream_.reset(); }

 private:
  std::unique_ptr<Stream> stream_;
};

struct SystemSound {
  StreamHandle handle;
  bool excluded = false;  // this program's own sound is left out of the capture
};

class AudioIo {
 public:
  virtual ~AudioIo() = default;
  // Slot 0: the computer's sound, interleaved stereo.
  virtual Result<SystemSound> open_system_sound(SoundSink sink) = 0;
  // Slot 1: the microphone, mono. The flag tells the two ends of a test call apart.
  virtual Result<StreamHandle> open_microphone(bool flag, SoundSink sink) = 0;
  // Slot 2: the speakers, interleaved stereo.
  virtual Result<StreamHandle> open_output(bool flag, SoundSource source) = 0;
};

// The device-backed provider (PulseAudio); it keeps no state.
std::shared_ptr<AudioIo> real_audio();

}  // namespace zavc::audio
