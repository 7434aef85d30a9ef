// A PulseAudio connection on its own threaded main loop, with the few
// queries and streams the device threads need.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <span>
#include <string>

#include "zavc/audio/device.hpp"

namespace zavc::audio::pulse {

struct ServerInfo {
  std::string default_sink;
  std::string default_source;
};

struct DeviceInfo {
  std::string name;
  std::string description;
  std::string monitor_source;  // sinks only
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
  std::string format;
};

struct InfoQuery {
  pa_threaded_mainloop* loop;
  bool done = false;
  bool found = false;
  DeviceInfo info;
};

using RecordFn = std::function<void(std::span<const float>)>;
using PlayFn = std::function<void(std::span<float>)>;
using StreamErrorFn = std::function<void(const std::string&)>;

class Session {
 public:
  // `link` lets a stop request wake any wait below; it must outlive the session.
  Session(const char* loop_name, device_mac::DeviceLink& link);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Result<void> connect();
  Result<ServerInfo> server_info();
  // connect() then server_info().
  Result<ServerInfo> open();
  Result<DeviceInfo> source_info(const std::string& name);
  Result<DeviceInfo> sink_info(const std::string& name);
  // 48 kHz float32 streams with `channels` interleaved channels. The data
  // callbacks run on the main loop's thread.
  Result<void> record(const std::string& source, std::uint8_t channels, RecordFn on_data, StreamErrorFn on_error);
  Result<void> play(const std::string& sink, std::uint8_t channels, PlayFn fill, StreamErrorFn on_error);

  struct Stream;

 private:
  Result<void> start_stream(bool record, const std::string& device, std::uint8_t channels, RecordFn on_data,
                            PlayFn fill, StreamErrorFn on_error);
  template <class F>
  bool wait_op(pa_operation* op, F& done);
  Result<DeviceInfo> finish_info(pa_operation* op, InfoQuery& q);
  std::string last_error() const;

  device_mac::DeviceLink& link_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  Stream* stream_ = nullptr;
};

}  // namespace zavc::audio::pulse
