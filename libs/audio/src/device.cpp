// Device-format conversion callbacks and the opener/device-thread link.
#include "zavc/audio/device.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "zavc/core/panic.hpp"
#include "zavc/core/threads.hpp"

namespace zavc::audio::device_mac {

// Linear interpolation that runs on across blocks. pos is the read position within the current
// block, and index -1 stands for the final sample of the block before, kept in last. With step
// 0.5, pos 0 and last 0, the block {1, 3} gives 0, 0.5, 1, 2, then leaves pos 0 and last 3. Output
// therefore trails the input by one input sample, which spares it from needing a sample that has
// not arrived.
void Resampler::process(std::span<const float> input, std::vector<float>& out) {
  // At equal rates the block is copied as it is, and pos and last stay untouched.
  if (std::fabs(step - 1.0) < 1e-9) {
    out.insert(out.end(), input.begin(), input.end());
    return;
  }
  const auto len = static_cast<std::ptrdiff_t>(input.size());
  auto at = [&](std::ptrdiff_t i) { return i < 0 || i >= len ? last : input[static_cast<std::size_t>(i)]; };
  while (pos < static_cast<double>(len)) {
    const double hf = std::floor(pos);
    const auto h = static_cast<std::ptrdiff_t>(hf);
    const float a = at(h - 1), b = at(h);
    out.push_back(a + (b - a) * static_cast<float>(pos - hf));
    pos += step;
  }
  // Rebases the position on the next block, keeping the fraction so that no click or drift appears
  // at the seam.
  pos -= static_cast<double>(len);
  // An empty block has no back(), so the earlier sample stays the left neighbour.
  if (len > 0) last = input.back();
}

// The ratio is device samples per 48 kHz sample, for example 0.91875 at 44100 Hz. A channel count
// of zero becomes 1, because input_impl divides by it.
InputState::InputState(std::uint32_t sample_rate, std::size_t data_channels, SoundSink sink)
    : data_channels(std::max<std::size_t>(data_channels, 1)),
      resampler(static_cast<double>(sample_rate) / 48000.0),
      sink(std::move(sink)) {}

namespace {

inline float sample_value(float s) { return s; }
// Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
inline float sample_value(std::int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }

// Averages each interleaved frame to mono, resamples it and hands the result to the sink. The sum
// and channel counter are local, so samples of an unfinished frame at the end of data are dropped.
// mono and out are cleared and reused by the next call, so the sink must not keep a view of what
// it is given.
template <class T>
void input_impl(InputState& st, std::span<const T> data) {
  st.mono.clear();
  float sum = 0;
  std::size_t k = 0;
  for (T s : data) {
    sum += sample_value(s);
    if (++k == st.data_channels) {
      st.mono.push_back(sum / static_cast<float>(st.data_channels));
      sum = 0;
      k = 0;
    }
  }
  st.out.clear();
  st.resampler.process(st.mono, st.out);
  if (!st.out.empty() && st.sink) st.sink(st.out);
}

inline void store(float& dst, float v) { dst = v; }
// Clamping before the cast keeps loud samples from wrapping round: 1.5 becomes 32767, -1.0 becomes
// -32767 and 0.5 becomes 16383.
inline void store(std::int16_t& dst, float v) {
  const float c = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
  dst = static_cast<std::int16_t>(std::clamp(std::trunc(c), -32768.0f, 32767.0f));
}

// Fills a device buffer from the 48 kHz stereo source, pulling blocks as they are needed. pos
// counts source frames from the front of pending, and step says how far one device frame moves it.
template <class T>
void render_impl(RenderState& st, std::span<T> data) {
  const std::size_t frames = data.size() / st.data_channels;
  for (std::size_t i = 0; i < frames; ++i) {
    const double hf = std::floor(st.pos);
    const auto h = static_cast<std::size_t>(hf);
    // Interpolation reads frames h and h + 1, so both must be pending. At 96 kHz, starting from
    // pos 0, the 960th frame sits at 479.5 and needs frame 480, which pulls in a second block.
    while (h + 1 >= st.pending.size() / 2) {
      // Zeroed before each pull, so a missing source, or one that fills less than the block, plays
      // silence and not the previous block again.
      std::fill(st.block.begin(), st.block.end(), 0.0f);
      if (st.source) st.source(st.block);
      st.pending.insert(st.pending.end(), st.block.begin(), st.block.end());
    }
    const auto f = static_cast<float>(st.pos - hf);
    // Taken after the loop, since the insert above may move the storage.
    const float* p = st.pending.data();
    const float l = p[2 * h] + (p[2 * h + 2] - p[2 * h]) * f;
    const float r = p[2 * h + 1] + (p[2 * h + 3] - p[2 * h + 1]) * f;
    T* frame = data.data() + i * st.data_channels;
    if (st.data_channels == 1) {
      store(frame[0], (l + r) * 0.5f);
    } else {
      store(frame[0], l);
      store(frame[1], r);
      for (std::size_t c = 2; c < st.data_channels; ++c) store(frame[c], 0.0f);
    }
    st.pos += st.step;
  }
  // Drops the source frames already passed and keeps the fraction of pos, so the next callback
  // carries on at the same point.
  const double c = std::floor(st.pos);
  if (c > 0) {
    const std::size_t n = std::min(2 * static_cast<std::size_t>(c), st.pending.size());
    st.pending.erase(st.pending.begin(), st.pending.begin() + static_cast<long>(n));
    st.pos -= c;
  }
}

}  // namespace

void input_callback(InputState& state, std::span<const float> data) { input_impl(state, data); }
void input_callback(InputState& state, std::span<const std::int16_t> data) { input_impl(state, data); }

// A block is 960 floats, that is 480 stereo frames or 10 ms. The step is source frames per device
// frame, the inverse of the ratio used for input.
RenderState::RenderState(std::uint32_t sample_rate, std::size_t data_channels, SoundSource source)
    : block(960, 0.0f),
      source(std::move(source)),
      data_channels(std::max<std::size_t>(data_channels, 1)),
      step(48000.0 / static_cast<double>(sample_rate)) {}

void render_callback(RenderState& state, std::span<float> data) { render_impl(state, data); }
void render_callback(RenderState& state, std::span<std::int16_t> data) { render_impl(state, data); }

// Shared by the opener and the device thread through a shared_ptr, so it outlives whichever side
// leaves first. The mutex guards reply and waker, and stop is also changed under it so that a
// waiter cannot miss the notification.
struct DeviceLink::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Result<void>> reply;
  std::atomic<bool> stop{false};
  std::function<void()> waker;

  void request_stop() {
    std::lock_guard lock(mutex);
    // A repeated stop returns here, so the waker runs once at most.
    if (stop.exchange(true)) return;
    cv.notify_all();
    // Under the mutex: the device thread clears the waker (under the same
    // mutex) before it frees what the waker touches.
    if (waker) waker();
  }
};

// The first answer wins. This lets the thread send its closing fallback reply after every body
// without overwriting a real one.
void DeviceLink::reply(Result<void> r) {
  std::lock_guard lock(s_->mutex);
  if (!s_->reply) s_->reply = std::move(r);
  s_->cv.notify_all();
}

void DeviceLink::wait_stop() {
  std::unique_lock lock(s_->mutex);
  s_->cv.wait(lock, [&] { return s_->stop.load(); });
}

// Takes no lock, so it may be called from the waker, which runs with the mutex held; the other
// methods of the link would deadlock there.
bool DeviceLink::stopped() const { return s_->stop.load(); }

// A waker installed after the stop was requested is stored but not run, so check stopped() after
// installing it.
void DeviceLink::on_stop(std::function<void()> waker) {
  std::lock_guard lock(s_->mutex);
  s_->waker = std::move(waker);
}

namespace {

class DeviceStream final : public StreamHandle::Stream {
 public:
  explicit DeviceStream(std::jthread t) : thread_(std::move(t)) {}
  ~DeviceStream() override {
    // Needed before a detach, because a detached jthread no longer requests the stop in its
    // destructor.
    thread_.request_stop();
    // Released from the device's own callback: the thread ends by itself.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  }

 private:
  std::jthread thread_;  // joined by its destructor
};

}  // namespace

// Starts the body on a named thread and waits up to ready_wait for its first reply. Success hands
// the thread to the returned handle, a failure reply joins it, and a timeout detaches it.
Result<StreamHandle> open_device_thread(std::string name, std::function<void(DeviceLink)> body, Duration ready_wait,
                                        std::string timeout_text) {
  auto state = std::make_shared<DeviceLink::State>();
  std::jthread thread =
      core::named_jthread(std::move(name), [state, body = std::move(body)](std::stop_token stop) mutable {
        // The thread's stop request reaches the device through its own stop
        // path, which wakes the device's loop.
        std::stop_callback on_stop(stop, [state] { state->request_stop(); });
        body(DeviceLink(state));
        // A body that ended without a word still answers its opener.
        DeviceLink(state).reply(fail("устройство звука закрылось, не ответив"));
      });
  std::unique_lock lock(state->mutex);
  const bool answered = state->cv.wait_for(lock, ready_wait, [&] { return state->reply.has_value(); });
  if (!answered) {
    // The stop callback runs on the calling thread and locks this same mutex, so it has to be
    // released before request_stop().
    lock.unlock();
    // Stuck in the sound server: it ends by itself once that answers.
    thread.request_stop();
    thread.detach();
    return fail(std::move(timeout_text));
  }
  // Moving the value out leaves the optional engaged, so the thread's fallback reply is still
  // ignored later.
  Result<void> reply = std::move(*state->reply);
  lock.unlock();
  if (!reply) {
    thread.request_stop();
    thread.join();
    return std::unexpected(std::move(reply).error());
  }
  return StreamHandle(std::make_unique<DeviceStream>(std::move(thread)));
}

}  // namespace zavc::audio::device_mac
