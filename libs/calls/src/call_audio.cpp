// The run's provider, the shared sound outputs and the test recordings.
#include "zavc/calls/call_audio.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include "zavc/calls/hub.hpp"
#include "zavc/calls/voice.hpp"
#include "zavc/core/log.hpp"

namespace zavc::calls {
namespace {

// Creates a run's audio, real devices or test tones, and shares the sound outputs among everything
// that plays. An AudioProvider builds an OutputQueue on first request and hands the same one to
// later callers and to the hubs it makes. open_call_audio adds a source and opens the device if it
// is closed; close_call_audio removes the source and closes the device with the last one. The open
// lock serialises both; where locks nest, the order is open, stream, sources.
constexpr const char* k_log = "zavlink_poc::audio";

}  // namespace

AudioProvider::AudioProvider(std::shared_ptr<audio::AudioIo> io, std::shared_ptr<audio::TestAudio> tones)
    : io_(std::move(io)), tones_(std::move(tones)) {}

std::shared_ptr<AudioProvider> AudioProvider::devices() {
  return std::shared_ptr<AudioProvider>(new AudioProvider(audio::real_audio(), nullptr));
}

std::shared_ptr<AudioProvider> AudioProvider::tones(std::shared_ptr<audio::TestAudio> tones) {
  // The cast copies the pointer in a statement of its own, before tones is moved from; as two
  // arguments of one call their order would not be fixed.
  auto io = std::static_pointer_cast<audio::AudioIo>(tones);
  return std::shared_ptr<AudioProvider>(new AudioProvider(std::move(io), std::move(tones)));
}

std::shared_ptr<AudioProvider> AudioProvider::for_run(const core::TestHooks& hooks) {
  if (!hooks.test_tones) return devices();
  ZLOG_INFO(k_log, "проверочные тоны вместо устройств звука");
  return tones(audio::TestAudio::create());
}

std::shared_ptr<OutputQueue> AudioProvider::output(bool is_test) {
  // Without test audio, is_test true and false both lead to the queue in slot 0.
  const bool test_side = is_test && tones_ != nullptr;
  std::lock_guard lock(mutex_);
  auto& q = outputs_[test_side ? 1 : 0];
  if (!q) q = std::make_shared<OutputQueue>(test_side, [io = io_] { return io; });
  return q;
}

std::shared_ptr<CallHub> AudioProvider::make_hub(bool is_test) {
  return CallHub::create(is_test, HubAudio{[io = io_] { return io; }, output(is_test)},
                         default_voice_settings(tones_ != nullptr));
}

OutputQueue::OutputQueue(bool is_test, ProviderFn provider) : is_test_(is_test), provider_(std::move(provider)) {}

OutputQueue::~OutputQueue() {
  // The render callback points at this queue: stop the device first.
  std::optional<audio::StreamHandle> stream;
  {
    std::lock_guard lock(stream_mutex_);
    stream.swap(stream_);
  }
}

bool OutputQueue::is_open() const {
  std::lock_guard lock(stream_mutex_);
  return stream_.has_value();
}

std::size_t OutputQueue::source_count() const {
  std::lock_guard lock(sources_mutex_);
  return sources_.size();
}

void OutputQueue::set_echo_reference(std::shared_ptr<audio::FarEndBuffer> buffer,
                                     std::shared_ptr<std::atomic<bool>> active) {
  std::lock_guard lock(sources_mutex_);
  echo_buffer_ = std::move(buffer);
  echo_active_ = std::move(active);
}

// Adds to what out already holds, so its starting content is the caller's choice. Scratch is
// zeroed before every source, so one that writes less than a full block adds silence for the rest,
// not the previous source's samples. Sources run under the sources lock: once close_call_audio has
// erased one, this loop can no longer be inside it.
std::size_t OutputQueue::mix_sources(std::span<float> out, std::vector<float>& scratch) {
  std::lock_guard lock(sources_mutex_);
  scratch.resize(out.size());
  for (auto& [id, source] : sources_) {
    std::fill(scratch.begin(), scratch.end(), 0.0f);
    source(scratch);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] += scratch[i];
  }
  return sources_.size();
}

void OutputQueue::feed_echo_reference(std::span<const float> played) {
  std::shared_ptr<audio::FarEndBuffer> buffer;
  {
    std::lock_guard lock(sources_mutex_);
    if (!echo_active_ || !echo_active_->load()) return;
    // Copied under the lock and used after it, so appending does not hold up mixing and a
    // concurrent set_echo_reference cannot free the buffer midway.
    buffer = echo_buffer_;
  }
  if (buffer) buffer->append_played(played);
}

Result<OutputSubscription> open_call_audio(const std::shared_ptr<OutputQueue>& queue, audio::SoundSource source) {
  OutputQueue& q = *queue;
  std::lock_guard open(q.open_mutex_);
  const std::uint64_t id = q.next_source_id_.fetch_add(1);
  {
    std::lock_guard lock(q.sources_mutex_);
    // Registered before the device opens, so the first render call can already find the source; a
    // failed open takes it out again by id.
    q.sources_.emplace_back(id, std::move(source));
  }
  std::lock_guard stream_lock(q.stream_mutex_);
  if (!q.stream_) {
    auto io = q.provider_();
    // The queue outlives its stream: the destructor stops the device first.
    auto render = [queue = &q, scratch = std::vector<float>()](std::span<float> out) mutable {
      voice_send_task(*queue, scratch, out);
    };
    auto opened = io ? io->open_output(q.is_test_, std::move(render)) : fail("устройства вывода нет");
    if (!opened) {
      std::lock_guard lock(q.sources_mutex_);
      std::erase_if(q.sources_, [id](const auto& s) { return s.first == id; });
      return fail(std::move(opened).error());
    }
    q.stream_ = std::move(*opened);
    ZLOG_INFO(k_log, "вывод звука открыт");
  }
  return OutputSubscription{queue, id};
}

void close_call_audio(const OutputSubscription& subscription) {
  if (!subscription.queue) return;
  OutputQueue& q = *subscription.queue;
  std::lock_guard open(q.open_mutex_);
  std::vector<audio::SoundSource> gone;  // dropped outside the sources lock
  std::size_t left = 0;
  {
    std::lock_guard lock(q.sources_mutex_);
    for (auto it = q.sources_.begin(); it != q.sources_.end();) {
      if (it->first == subscription.id) {
        gone.push_back(std::move(it->second));
        it = q.sources_.erase(it);
      } else {
        ++it;
      }
    }
    left = q.sources_.size();
  }
  // With two sources, closing one leaves 1 and the device runs on.
  if (left != 0) return;
  std::optional<audio::StreamHandle> stream;
  {
    std::lock_guard lock(q.stream_mutex_);
    stream.swap(q.stream_);
  }
  if (stream) {
    // Stopped with the stream and sources locks free, as a render call in progress may still need
    // the sources lock to finish.
    stream.reset();
    ZLOG_INFO(k_log, "вывод звука закрыт");
  }
}

std::vector<float> level_history(const audio::TestAudio& source, bool real_side, std::size_t start) {
  auto rec = source.recording(real_side ? 0 : 1);
  std::lock_guard lock(rec->mutex);
  std::vector<float> out;
  // What came before the kept stretch is gone: the history starts there.
  const std::uint64_t from = std::max<std::uint64_t>(start, rec->first);
  // Positions count from the start of the recording. With first at 1000 and 500 samples kept,
  // start 900 is raised to 1000 and yields 250 values, every second sample; start 1500 yields an
  // empty list.
  if (from >= rec->first + rec->samples.size()) return out;
  const auto at = static_cast<std::size_t>(from - rec->first);
  out.reserve((rec->samples.size() - at + 1) / 2);
  for (std::size_t i = at; i < rec->samples.size(); i += 2) out.push_back(rec->samples[i]);
  return out;
}

std::size_t recording_position(const audio::TestAudio& source) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - source.started())
          .count();
  // 10 ms after the start gives 960. A start time still ahead gives 0, where the cast to unsigned
  // would give a huge position.
  return ms <= 0 ? 0 : static_cast<std::size_t>(ms) * 96;
}

}  // namespace zavc::calls
