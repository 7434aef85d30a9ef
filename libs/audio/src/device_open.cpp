// Opening the microphone, the speakers and the computer's sound: one named
// thread per stream owning a PulseAudio session; the opener waits for its
// word.
#include <fmt/format.h>

#include "pulse.hpp"
#include "zavc/audio/device.hpp"
#include "zavc/core/log.hpp"

namespace zavc::audio {
namespace device_mac {
namespace {

constexpr const char* k_log = "zavc_audio::device_mac";
constexpr const char* k_no_answer = "устройство звука не ответило";

// What differs between the microphone and the output. config and not_opened are format patterns
// resolved at run time, so the compiler does not check their {} placeholder; the other texts are
// used as they stand.
struct Direction {
  bool input;
  const char* loop_name;
  const char* none;        // no default device
  const char* config;      // its configuration cannot be read
  const char* not_opened;  // the stream cannot be built
  const char* stream_error;
};

constexpr Direction k_mic{
    true, "zavc-mic-pa", "микрофона нет", "микрофон: {}", "микрофон не открылся: {}", "микрофон: ошибка потока"};
constexpr Direction k_out{false,       "zavc-out-pa",           "устройства вывода нет",
                          "вывод: {}", "вывод не открылся: {}", "вывод: ошибка потока"};

// The body of a device thread: find the default device, start its stream
// (PulseAudio converts to 48 kHz float, so the resampling steps pass blocks
// through), answer the opener and hold the stream until the stop.
template <class Start>
void device_thread(DeviceLink link, const Direction& d, Start start) {
  // The session lives on this thread's stack: each return below closes it here, and on success it
  // stays open until wait_stop() returns.
  pulse::Session pa(d.loop_name, link);
  auto server = pa.open();
  // Empty both when the server did not open and when it names no default device. The branch below
  // tells the two apart and attaches the server's error as the cause in the first case.
  const std::string device = !server ? "" : d.input ? server->default_source : server->default_sink;
  if (device.empty()) {
    link.reply(server ? fail(d.none) : fail(Error(d.none, server.error())));
    return;
  }
  auto dev = d.input ? pa.source_info(device) : pa.sink_info(device);
  if (!dev) {
    link.reply(fail(fmt::format(fmt::runtime(d.config), dev.error().full())));
    return;
  }
  if (d.input) {
    const std::string label = dev->description.empty() ? "микрофон" : dev->description;
    ZLOG_INFO(k_log, "микрофон", log::kv("device", label), log::kv("rate", dev->rate),
              log::kv("channels", int{dev->channels}), log::kv("format", dev->format));
  } else {
    ZLOG_INFO(k_log, "вывод звука", log::kv("rate", dev->rate), log::kv("channels", int{dev->channels}),
              log::kv("format", dev->format));
  }
  // A device reporting no channels is opened as mono, because the callbacks divide by the channel
  // count.
  const std::uint8_t channels = dev->channels == 0 ? 1 : dev->channels;
  // Copied out so that the error callback holds a pointer to a string literal and no reference to
  // d.
  const char* stream_error = d.stream_error;
  auto on_error = [stream_error](const std::string& e) { ZLOG_WARN(k_log, stream_error, log::kv("error", e)); };
  auto started = start(pa, device, channels, on_error);
  if (!started) {
    link.reply(fail(fmt::format(fmt::runtime(d.not_opened), started.error().full())));
    return;
  }
  // Sent once the stream has started, so an opener that gets a handle has a running stream. From
  // here on the thread just waits, keeping the session alive.
  link.reply({});
  link.wait_stop();
}

}  // namespace

// The state is built on the device thread with one channel, since the real count is known only
// after the device has been queried. A rate of 48000 gives step 1, so the resampler copies blocks
// through. The bool is ignored.
Result<StreamHandle> open_input(bool, SoundSink sink, Duration ready_wait) {
  return open_device_thread(
      "zavc-mic",
      [sink = std::move(sink)](DeviceLink link) mutable {
        auto state = std::make_shared<InputState>(48000, 1, std::move(sink));
        device_thread(link, k_mic, [&](pulse::Session& pa, const std::string& dev, std::uint8_t ch, auto on_error) {
          // Must come before record(), whose callback reads the count to split the interleaved
          // samples.
          state->data_channels = ch;
          return pa.record(
              dev, ch, [state](std::span<const float> b) { input_callback(*state, b); }, on_error);
        });
      },
      ready_wait, k_no_answer);
}

// Mirrors open_input with a source in place of a sink. Even at step 1 render_impl wants the
// following frame, so a first request for 480 frames pulls two 10 ms blocks, and the source runs
// up to one block ahead of the device.
Result<StreamHandle> open_output(bool, SoundSource source, Duration ready_wait) {
  return open_device_thread(
      "zavc-out",
      [source = std::move(source)](DeviceLink link) mutable {
        auto state = std::make_shared<RenderState>(48000, 1, std::move(source));
        device_thread(link, k_out, [&](pulse::Session& pa, const std::string& dev, std::uint8_t ch, auto on_error) {
          // Set before play() because the callback uses it to lay out each device frame.
          state->data_channels = ch;
          return pa.play(
              dev, ch, [state](std::span<float> b) { render_callback(*state, b); }, on_error);
        });
      },
      ready_wait, k_no_answer);
}

}  // namespace device_mac

namespace mac_capture {
namespace {

// Records the default output's monitor. Unlike open_input, the data goes to the sink as
// interleaved stereo, with no mixing to mono and no resampling state in between.
void system_sound_thread(device_mac::DeviceLink link, SoundSink sink) {
  pulse::Session pa("zavc-sound-pa", link);
  auto server = pa.open();
  if (!server) {
    link.reply(fail(fmt::format("звук компьютера: {}", server.error().full())));
    return;
  }
  // What the speakers play is the default output's monitor source.
  auto sink_dev = server->default_sink.empty() ? Result<pulse::DeviceInfo>(fail("нет монитора"))
                                               : pa.sink_info(server->default_sink);
  // A missing default output, a failed lookup and an output without a monitor all give the opener
  // the same answer.
  if (!sink_dev || sink_dev->monitor_source.empty()) {
    link.reply(fail("нет монитора"));
    return;
  }
  // Shared with the recording callback, so the sink lives as long as the stream holds that
  // callback.
  auto shared_sink = std::make_shared<SoundSink>(std::move(sink));
  auto started = pa.record(
      sink_dev->monitor_source, 2, [shared_sink](std::span<const float> data) { (*shared_sink)(data); },
      [](const std::string& error) {
        ZLOG_WARN("zavc_audio::device_mac", "звук компьютера: ошибка потока", log::kv("error", error));
      });
  if (!started) {
    link.reply(fail(fmt::format("звук компьютера не подключился: {}", started.error().full())));
    return;
  }
  link.reply({});
  link.wait_stop();
}

}  // namespace

// Waits for the thread's reply through open_device_thread, so an error here is either the thread's
// own refusal or the timeout text. On success the handle moves into the result, and releasing it
// stops the capture.
Result<SystemSound> start_system_audio(SoundSink sink, device_mac::Duration ready_wait) {
  auto handle = device_mac::open_device_thread(
      "zavc-sound",
      [sink = std::move(sink)](device_mac::DeviceLink link) mutable { system_sound_thread(link, std::move(sink)); },
      ready_wait, "звук компьютера: ScreenCaptureKit не ответил");
  if (!handle) return std::unexpected(std::move(handle).error());
  // The monitor carries everything the output plays, this program included.
  ZLOG_INFO("zavc_audio::device_mac", "звук компьютера: свои звуки не исключаются");
  return SystemSound{std::move(*handle), false};
}

}  // namespace mac_capture

namespace {

// Puts the free functions behind the AudioIo interface. It holds no state and passes no wait time,
// so the defaults from their declarations apply.
class RealAudio final : public AudioIo {
 public:
  Result<SystemSound> open_system_sound(SoundSink sink) override {
    return mac_capture::start_system_audio(std::move(sink));
  }
  Result<StreamHandle> open_microphone(bool flag, SoundSink sink) override {
    return device_mac::open_input(flag, std::move(sink));
  }
  Result<StreamHandle> open_output(bool flag, SoundSource source) override {
    return device_mac::open_output(flag, std::move(source));
  }
};

}  // namespace

std::shared_ptr<AudioIo> real_audio() { return std::make_shared<RealAudio>(); }

}  // namespace zavc::audio
