// A provider without threads: the test drives the microphone and the
// output by hand, counts what is open and makes either fail.
#pragma once

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

#include "zavc/calls/call_audio.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/audio/io.hpp"
#include "zavc/core/log_setup.hpp"

namespace zavc::calls::testing {

class FakeAudio final : public audio::AudioIo, public std::enable_shared_from_this<FakeAudio> {
 public:
  Result<audio::SystemSound> open_system_sound(audio::SoundSink) override { return fail("не нужен"); }

  Result<audio::StreamHandle> open_microphone(bool flag, audio::SoundSink sink) override {
    return open(true, flag, [&] { mic_sink_ = std::move(sink); });
  }
  Result<audio::StreamHandle> open_output(bool flag, audio::SoundSource source) override {
    return open(false, flag, [&] { source_ = std::move(source); });
  }

  // Hands a block to the open microphone's consumer; false when none is open.
  bool feed_mic(std::span<const float> block) {
    audio::SoundSink sink;
    {
      std::lock_guard lock(mutex_);
      sink = mic_sink_;
    }
    if (!sink) return false;
    sink(block);
    return true;
  }

  // Asks the open output for n samples (stereo); empty when none is open.
  std::vector<float> render(std::size_t n) {
    audio::SoundSource source;
    {
      std::lock_guard lock(mutex_);
      source = source_;
    }
    std::vector<float> out;
    if (!source) return out;
    out.assign(n, 0.0f);
    source(out);
    return out;
  }

  int mic_live() const { return mic_live_.load(); }
  int output_live() const { return output_live_.load(); }

  bool fail_mic = false;
  bool fail_output = false;
  int mic_opens = 0;
  int output_opens = 0;
  bool mic_flag = false;
  bool output_flag = false;

 private:
  template <class Keep>
  Result<audio::StreamHandle> open(bool mic, bool flag, Keep keep) {
    std::lock_guard lock(mutex_);
    if (mic ? fail_mic : fail_output) return fail(mic ? "микрофона нет" : "устройства вывода нет");
    (mic ? mic_opens : output_opens) += 1;
    (mic ? mic_flag : output_flag) = flag;
    keep();
    return audio::StreamHandle(std::make_unique<Live>(shared_from_this(), mic));
  }

  struct Live final : audio::StreamHandle::Stream {
    Live(std::shared_ptr<FakeAudio> io, bool mic) : io(std::move(io)), mic(mic) {
      (mic ? this->io->mic_live_ : this->io->output_live_) += 1;
    }
    ~Live() override {
      std::lock_guard lock(io->mutex_);
      if (mic) {
        io->mic_sink_ = nullptr;
        io->mic_live_ -= 1;
      } else {
        io->source_ = nullptr;
        io->output_live_ -= 1;
      }
    }
    std::shared_ptr<FakeAudio> io;
    bool mic;
  };

  std::mutex mutex_;
  audio::SoundSink mic_sink_;
  audio::SoundSource source_;
  std::atomic<int> mic_live_{0};
  std::atomic<int> output_live_{0};
};

// A hub on its own output and fake devices.
struct Rig {
  explicit Rig(bool is_test = false) {
    io = std::make_shared<FakeAudio>();
    auto provider = [io = io] { return std::static_pointer_cast<audio::AudioIo>(io); };
    queue = std::make_shared<OutputQueue>(is_test, provider);
    VoiceSettings voice;
    voice.noise = false;
    voice.agc = false;
    hub = CallHub::create(is_test, HubAudio{provider, queue}, voice);
  }
  std::shared_ptr<FakeAudio> io;
  std::shared_ptr<OutputQueue> queue;
  std::shared_ptr<CallHub> hub;
};

// Datagrams a leg sent.
struct Sent {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> packets;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return packets.size();
  }
  std::vector<std::vector<std::uint8_t>> take() {
    std::lock_guard lock(mutex);
    return std::exchange(packets, {});
  }
};

inline CallLegSpec leg_spec(std::string id, std::string name, bool host_leg, std::shared_ptr<Sent> sent = nullptr) {
  CallLegSpec spec;
  spec.peer_id = std::move(id);
  spec.peer_name = std::move(name);
  spec.send_code = host_leg ? k_code_host_voice : k_code_viewer_voice;
  spec.recv_code = host_leg ? k_code_viewer_voice : k_code_host_voice;
  spec.transport = [sent](std::vector<std::uint8_t> p) {
    if (!sent) return;
    std::lock_guard lock(sent->mutex);
    sent->packets.push_back(std::move(p));
  };
  return spec;
}

inline std::vector<float> tone(double freq, std::size_t n, std::size_t start = 0, double amp = 0.3) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * double(start + i) / 48000.0));
  return out;
}

// Collects the log lines written while it lives.
class LogCapture {
 public:
  LogCapture() { log::install_for_tests(*log::Filter::parse("trace"), false, &text_); }
  ~LogCapture() { log::uninstall_for_tests(); }
  std::size_t count(std::string_view what) const {
    std::size_t n = 0;
    for (auto at = text_.find(what); at != std::string::npos; at = text_.find(what, at + 1)) ++n;
    return n;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace zavc::calls::testing
