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

void mic_thread(DeviceLink link, SoundSink sink) {
  pulse::Session pa("zavc-mic-pa", link);
  auto server = pa.open();
  if (!server || server->default_source.empty()) {
    link.reply(server ? fail("микрофона нет") : fail(Error("микрофона нет", server.error())));
    return;
  }
  auto dev = pa.source_info(server->default_source);
  if (!dev) {
    link.reply(fail(Error(fmt::format("микрофон: {}", dev.error().full()))));
    return;
  }
  const std::string label = dev->description.empty() ? "микрофон" : dev->description;
  ZLOG_INFO(k_log, "микрофон", log::kv("device", label), log::kv("rate", dev->rate),
            log::kv("channels", int{dev->channels}), log::kv("format", dev->format));
  const std::uint8_t channels = dev->channels == 0 ? 1 : dev->channels;
  // PulseAudio converts to 48 kHz float, so the resampler passes blocks through.
  auto state = std::make_shared<InputState>(48000, channels, std::move(sink));
  auto started = pa.record(
      server->default_source, channels, [state](std::span<const float> data) { input_callback(*state, data); },
      [](const std::string& error) { ZLOG_WARN(k_log, "микрофон: ошибка потока", log::kv("error", error)); });
  if (!started) {
    link.reply(fail(fmt::format("микрофон не открылся: {}", started.error().full())));
    return;
  }
  link.reply({});
  link.wait_stop();
}

void playback_thread(DeviceLink link, SoundSource source) {
  pulse::Session pa("zavc-out-pa", link);
  auto server = pa.open();
  if (!server || server->default_sink.empty()) {
    link.reply(server ? fail("устройства вывода нет") : fail(Error("устройства вывода нет", server.error())));
    return;
  }
  auto dev = pa.sink_info(server->default_sink);
  if (!dev) {
    link.reply(fail(fmt::format("вывод: {}", dev.error().full())));
    return;
  }
  ZLOG_INFO(k_log, "вывод звука", log::kv("rate", dev->rate), log::kv("channels", int{dev->channels}),
            log::kv("format", dev->format));
  const std::uint8_t channels = dev->channels == 0 ? 1 : dev->channels;
  auto state = std::make_shared<RenderState>(48000, channels, std::move(source));
  auto started = pa.play(
      server->default_sink, channels, [state](std::span<float> data) { render_callback(*state, data); },
      [](const std::string& error) { ZLOG_WARN(k_log, "вывод: ошибка потока", log::kv("error", error)); });
  if (!started) {
    link.reply(fail(fmt::format("вывод не открылся: {}", started.error().full())));
    return;
  }
  link.reply({});
  link.wait_stop();
}

}  // namespace

Result<StreamHandle> open_input(bool, SoundSink sink, Duration ready_wait) {
  return open_device_thread(
      "zavc-mic", [sink = std::move(sink)](DeviceLink link) mutable { mic_thread(link, std::move(sink)); },
      ready_wait, k_no_answer);
}

Result<StreamHandle> open_output(bool, SoundSource source, Duration ready_wait) {
  return open_device_thread(
      "zavc-out", [source = std::move(source)](DeviceLink link) mutable { playback_thread(link, std::move(source)); },
      ready_wait, k_no_answer);
}

}  // namespace device_mac

namespace mac_capture {
namespace {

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
  if (!sink_dev || sink_dev->monitor_source.empty()) {
    link.reply(fail("нет монитора"));
    return;
  }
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
