// PulseAudio underneath the device threads: default source and sink, the
// default sink's monitor for the computer's sound, 48 kHz float streams.
#include "pulse.hpp"

#include <cstring>
#include <type_traits>

namespace zavc::audio::pulse {

// State one stream shares with its PulseAudio callbacks, which get it as their `self` pointer. The
// callbacks run on the main loop's thread with the loop lock held, so code on other threads must
// hold that lock while it touches a Stream in use. It stays allocated until ~Session() has stopped
// the loop.
struct Session::Stream {
  pa_threaded_mainloop* loop = nullptr;
  pa_stream* s = nullptr;
  // Bytes in one sample across all channels, e.g. 8 for float stereo. write_cb() rounds its writes
  // down to a multiple of this.
  std::size_t frame_bytes = 4;
  // Set by start_stream() once the stream is up. Until then a failure is returned by
  // start_stream() itself, so state_cb() doesn't also report it through on_error.
  bool ready = false;
  RecordFn on_data;
  PlayFn fill;
  StreamErrorFn on_error;

  static void state_cb(pa_stream* s, void* self) {
    auto* st = static_cast<Stream*>(self);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED && st->ready && st->on_error)
      st->on_error(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
    // Every state change wakes start_stream(), which re-reads the state for itself.
    pa_threaded_mainloop_signal(st->loop, 0);
  }

  static void read_cb(pa_stream* s, std::size_t, void* self) {
    auto* st = static_cast<Stream*>(self);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t n = 0;
      // A zero length means the buffer is empty. Nothing was taken then, so pa_stream_drop() must
      // not be called.
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) return;
      // A null pointer with a length is a hole in the stream: nothing to hand on.
      if (data != nullptr && st->on_data) st->on_data(std::span(static_cast<const float*>(data), n / sizeof(float)));
      // Each fragment that was peeked has to be dropped, holes included, or the next peek returns
      // the same one. The span given to on_data is dead after this, so the receiver must copy what
      // it keeps.
      pa_stream_drop(s);
    }
  }

  static void write_cb(pa_stream* s, std::size_t nbytes, void* self) {
    auto* st = static_cast<Stream*>(self);
    void* buf = nullptr;
    // In and out: pa_stream_begin_write() may change the wanted size, so only the returned n
    // counts from here on.
    std::size_t n = nbytes;
    if (pa_stream_begin_write(s, &buf, &n) < 0 || buf == nullptr) return;
    // Whole frames only: with 8-byte frames, 3844 bytes become 3840.
    n -= n % st->frame_bytes;
    if (n == 0) {
      // Gives back the buffer from pa_stream_begin_write(), since no write will follow to hand it
      // over.
      pa_stream_cancel_write(s);
      return;
    }
    // Silence first, so a missing `fill`, or one that writes only part of the block, doesn't play
    // leftover memory.
    std::memset(buf, 0, n);
    if (st->fill) st->fill(std::span(static_cast<float*>(buf), n / sizeof(float)));
    pa_stream_write(s, buf, n, nullptr, 0, PA_SEEK_RELATIVE);
  }
};

namespace {

// Carries no state: it only wakes connect() or wait_op(), which look at the context or operation
// again.
void context_cb(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

// Holds the main-loop lock for a scope.
class Locked {
 public:
  explicit Locked(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
  ~Locked() { pa_threaded_mainloop_unlock(m_); }

 private:
  pa_threaded_mainloop* m_;
};

template <class Info>
DeviceInfo device_info(const Info* i) {
  // Copies every string, because PulseAudio keeps the info structure alive only during the
  // callback.
  DeviceInfo d;
  d.name = i->name ? i->name : "";
  d.description = i->description ? i->description : "";
  d.rate = i->sample_spec.rate;
  d.channels = i->sample_spec.channels;
  const char* f = pa_sample_format_to_string(i->sample_spec.format);
  d.format = f ? f : "?";
  return d;
}

// One source or sink description; a list query ends with an eol call.
template <class PaInfo>
void info_cb(pa_context*, const PaInfo* i, int eol, void* self) {
  auto* q = static_cast<InfoQuery*>(self);
  // Positive ends the list and negative reports an error. Both finish the wait, and `found` stays
  // false if no entry came first, which finish_info() turns into a failure.
  if (eol != 0) {
    q->done = true;
  } else if (i != nullptr) {
    q->info = device_info(i);
    // Chosen at compile time because only pa_sink_info has the monitor_source_name field.
    if constexpr (std::is_same_v<PaInfo, pa_sink_info>)
      q->info.monitor_source = i->monitor_source_name ? i->monitor_source_name : "";
    q->found = true;
  }
  pa_threaded_mainloop_signal(q->loop, 0);
}

}  // namespace

// If the loop can't be created or started, loop_ stays null and connect() reports it, as a
// constructor has no Result to return.
Session::Session(const char* loop_name, device_mac::DeviceLink& link) : link_(link) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_set_name(loop_, loop_name);
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return;
  }
  pa_threaded_mainloop* loop = loop_;
  // Signalling under the lock keeps the wake-up from falling between a waiter's check of stopped()
  // and its wait. The lambda holds the loop pointer itself, so the destructor must unregister it
  // before freeing the loop.
  link_.on_stop([loop] {
    Locked lock(loop);
    pa_threaded_mainloop_signal(loop, 0);
  });
}

Session::~Session() {
  // After this no stop request touches the loop.
  link_.on_stop(nullptr);
  if (loop_ == nullptr) return;
  {
    Locked lock(loop_);
    if (stream_ != nullptr && stream_->s != nullptr) {
      // Callbacks are removed before disconnecting, so the state changes caused by the teardown
      // don't reach them. The stream goes before the context it belongs to.
      pa_stream_set_state_callback(stream_->s, nullptr, nullptr);
      pa_stream_set_read_callback(stream_->s, nullptr, nullptr);
      pa_stream_set_write_callback(stream_->s, nullptr, nullptr);
      pa_stream_disconnect(stream_->s);
      pa_stream_unref(stream_->s);
    }
    if (ctx_ != nullptr) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
  }
  // Must be called without the lock: it joins the loop's thread, which needs the lock to finish.
  // Only after that can no callback use stream_, so it is deleted last.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  delete stream_;
}

std::string Session::last_error() const { return ctx_ ? pa_strerror(pa_context_errno(ctx_)) : "PulseAudio недоступен"; }

// Blocks until the context is ready, has failed or a stop is requested. A context that failed
// stays in ctx_, where last_error() reads its code and the destructor frees it.
Result<void> Session::connect() {
  if (loop_ == nullptr) return fail("главный цикл PulseAudio не запущен");
  Locked lock(loop_);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Zavlink");
  ctx_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Zavlink", props);
  pa_proplist_free(props);
  if (ctx_ == nullptr) return fail("контекст PulseAudio не создан");
  pa_context_set_state_callback(ctx_, context_cb, loop_);
  // The null server name means the default server, and NOAUTOSPAWN makes a missing daemon an error
  // instead of starting one.
  if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return fail(last_error());
  for (;;) {
    const pa_context_state_t st = pa_context_get_state(ctx_);
    if (st == PA_CONTEXT_READY) return {};
    if (!PA_CONTEXT_IS_GOOD(st)) return fail(last_error());
    if (link_.stopped()) return fail("открытие отменено");
    // Releases the lock while asleep and takes it again before returning. The state is checked
    // before each wait, so a change that came earlier isn't missed.
    pa_threaded_mainloop_wait(loop_);
  }
}

// Waits for `op` and consumes its reference. The caller must hold the loop lock. The result is
// done(), not the operation's state, so a cancelled operation or a stop request before the answer
// gives false. A null `op`, meaning the request could not be made, gives false too.
template <class F>
bool Session::wait_op(pa_operation* op, F& done) {
  if (op == nullptr) return false;
  while (!done() && pa_operation_get_state(op) == PA_OPERATION_RUNNING && !link_.stopped())
    pa_threaded_mainloop_wait(loop_);
  pa_operation_unref(op);
  return done();
}

Result<ServerInfo> Session::server_info() {
  struct Query {
    pa_threaded_mainloop* loop;
    bool done = false;
    ServerInfo info;
  } q{loop_};
  Locked lock(loop_);
  pa_operation* op = pa_context_get_server_info(
      ctx_,
      [](pa_context*, const pa_server_info* i, void* self) {
        auto* q = static_cast<Query*>(self);
        // A null answer still ends the wait and leaves both names empty.
        if (i != nullptr) {
          q->info.default_sink = i->default_sink_name ? i->default_sink_name : "";
          q->info.default_source = i->default_source_name ? i->default_source_name : "";
        }
        q->done = true;
        pa_threaded_mainloop_signal(q->loop, 0);
      },
      &q);
  auto done = [&] { return q.done; };
  if (!wait_op(op, done)) return fail(last_error());
  return q.info;
}

Result<ServerInfo> Session::open() {
  ZAVC_TRY(connect());
  return server_info();
}

Result<DeviceInfo> Session::source_info(const std::string& name) {
  InfoQuery q{loop_};
  Locked lock(loop_);
  return finish_info(pa_context_get_source_info_by_name(ctx_, name.c_str(), info_cb<pa_source_info>, &q), q);
}

Result<DeviceInfo> Session::sink_info(const std::string& name) {
  InfoQuery q{loop_};
  Locked lock(loop_);
  return finish_info(pa_context_get_sink_info_by_name(ctx_, name.c_str(), info_cb<pa_sink_info>, &q), q);
}

// Shared end of source_info() and sink_info(), which already hold the lock. An unknown name
// completes the query without an entry, hence the check of `found` besides the wait.
Result<DeviceInfo> Session::finish_info(pa_operation* op, InfoQuery& q) {
  auto done = [&] { return q.done; };
  if (!wait_op(op, done) || !q.found) return fail(last_error());
  return q.info;
}

// Opens the session's one stream and blocks until it is ready, failed or stopped. `on_data` serves
// recording and `fill` playback; record() and play() pass null for the other.
Result<void> Session::start_stream(bool record, const std::string& device, std::uint8_t channels, RecordFn on_data,
                                   PlayFn fill, StreamErrorFn on_error) {
  Locked lock(loop_);
  if (stream_ != nullptr) return fail("поток уже открыт");
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, channels};
  if (!pa_sample_spec_valid(&spec)) return fail("неподдержанный формат потока");
  auto* st = new Stream;
  // Stored before anything can fail, so the destructor cleans up a half-opened stream. It also
  // means that a failure after this point uses up the session's single stream.
  stream_ = st;
  st->loop = loop_;
  st->frame_bytes = sizeof(float) * channels;
  st->on_data = std::move(on_data);
  st->fill = std::move(fill);
  st->on_error = std::move(on_error);
  st->s = pa_stream_new(ctx_, record ? "Zavlink: запись" : "Zavlink: вывод", &spec, nullptr);
  if (st->s == nullptr) return fail(last_error());
  pa_stream_set_state_callback(st->s, Stream::state_cb, st);
  // 10 ms fragments: calls want little latency.
  const std::uint32_t ten_ms = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
  // For stereo, ten_ms is 480 frames of 8 bytes, 3840 bytes. Fields set to -1 are left for the
  // server to choose.
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  // Makes the server tune the device's own latency towards the sizes asked for here, rather than
  // only sizing the stream's buffer.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
  int rc = 0;
  if (record) {
    attr.fragsize = ten_ms;
    attr.tlength = attr.minreq = static_cast<std::uint32_t>(-1);
    pa_stream_set_read_callback(st->s, Stream::read_cb, st);
    rc = pa_stream_connect_record(st->s, device.c_str(), &attr, flags);
  } else {
    // About 40 ms queued for playback, refilled in requests of at least 10 ms.
    attr.tlength = 4 * ten_ms;
    attr.minreq = ten_ms;
    attr.fragsize = static_cast<std::uint32_t>(-1);
    pa_stream_set_write_callback(st->s, Stream::write_cb, st);
    rc = pa_stream_connect_playback(st->s, device.c_str(), &attr, flags, nullptr, nullptr);
  }
  if (rc < 0) return fail(last_error());
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(st->s);
    if (state == PA_STREAM_READY) {
      // Still under the lock, so state_cb() can't run between the check and this line. Later
      // failures go to on_error.
      st->ready = true;
      return {};
    }
    if (!PA_STREAM_IS_GOOD(state)) return fail(last_error());
    if (link_.stopped()) return fail("открытие отменено");
    pa_threaded_mainloop_wait(loop_);
  }
}

Result<void> Session::record(const std::string& source, std::uint8_t channels, RecordFn on_data,
                             StreamErrorFn on_error) {
  return start_stream(true, source, channels, std::move(on_data), nullptr, std::move(on_error));
}

Result<void> Session::play(const std::string& sink, std::uint8_t channels, PlayFn fill, StreamErrorFn on_error) {
  return start_stream(false, sink, channels, nullptr, std::move(fill), std::move(on_error));
}

}  // namespace zavc::audio::pulse
