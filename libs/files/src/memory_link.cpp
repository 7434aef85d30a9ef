/*
 * Gives two link ends joined in memory, and a TransferStop that cuts off the item streams
 * registered with it. The two halves of a stream share one Ends: the bytes go through its pipe,
 * while stop and reset codes and byte counts travel beside it in atomics. open_item_stream puts
 * the receiving half into the other side's queue, where accept_item_stream picks it up. close()
 * ends both queues and the pipes still alive.
 */
#include <atomic>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "zavc/files/item_link.hpp"
#include "zavc/core/sync.hpp"

namespace zavc::files {

namespace {

struct Ends {
  std::shared_ptr<core::Pipe> pipe;
  // -1 means no code yet, which leaves 0 free as a real code.
  std::atomic<std::int64_t> stop{-1};
  std::atomic<std::int64_t> reset{-1};
  std::atomic<std::uint64_t> written{0}, read{0};
  std::atomic<bool> ended{false};  // the reader is gone
  core::Notify progress;
};

class MemSend final : public ItemSendStream {
 public:
  explicit MemSend(std::shared_ptr<Ends> e) : e_(std::move(e)) {}
  ~MemSend() override {
    // A stream dropped without finish or reset still ends its pipe, so the reader is not left
    // waiting.
    if (!closed_) (void)e_->pipe->finish();
  }
  core::Task<Result<void>> write_all(std::span<const std::uint8_t> data) override {
    // Counted before the bytes enter the pipe. Counted afterwards, read could catch up with
    // written while bytes were still on their way, and delivered() would return too early.
    e_->written += data.size();
    return e_->pipe->write_all(data);
  }
  core::Task<Result<void>> delivered() override {
    for (;;) {
      // Each wake-up checks again from the top, and a stop outranks the byte counts.
      if (auto c = stop_code())
        co_return fail(core::stream_error(core::StreamError::Stopped, fmt::format("код {}", *c)));
      if (e_->read.load() >= e_->written.load()) co_return Result<void>{};
      if (e_->ended.load()) co_return fail(core::stream_error(core::StreamError::ConnectionLost));
      co_await e_->progress.wait();
    }
  }
  Result<void> finish() override {
    if (auto c = stop_code()) return fail(core::stream_error(core::StreamError::Stopped, fmt::format("код {}", *c)));
    closed_ = true;
    return e_->pipe->finish();
  }
  void reset(std::uint64_t code) override {
    closed_ = true;
    // The first code stays. A failed exchange overwrites its expected value, hence the local
    // variable.
    std::int64_t none = -1;
    e_->reset.compare_exchange_strong(none, static_cast<std::int64_t>(code));
    e_->pipe->reset(code);
  }
  std::optional<std::uint64_t> stop_code() const override {
    auto c = e_->stop.load();
    if (c < 0) return std::nullopt;
    return static_cast<std::uint64_t>(c);
  }

 private:
  std::shared_ptr<Ends> e_;
  std::atomic<bool> closed_{false};  // a stop may reset it from another thread
};

class MemRecv final : public ItemRecvStream {
 public:
  explicit MemRecv(std::shared_ptr<Ends> e) : e_(std::move(e)) {}
  ~MemRecv() override {
    // Code 0 applies only if no earlier stop left its own. The flag is set before the notify, so a
    // delivered() that wakes up sees that the reader is gone.
    stop(0);
    e_->ended = true;
    e_->progress.notify_one();
  }
  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    auto n = co_await e_->pipe->read_some(buf);
    if (n && *n > 0) {
      e_->read += *n;
      e_->progress.notify_one();
    }
    co_return n;
  }
  void stop(std::uint64_t code) override {
    std::int64_t none = -1;
    e_->stop.compare_exchange_strong(none, static_cast<std::int64_t>(code));
    e_->pipe->stop(code);
    // A read under way ends too, as on a QUIC stream stopped here.
    e_->pipe->reset(code);
    e_->progress.notify_one();
  }
  std::optional<std::uint64_t> reset_code() const override {
    auto c = e_->reset.load();
    if (c < 0) return std::nullopt;
    return static_cast<std::uint64_t>(c);
  }

 private:
  std::shared_ptr<Ends> e_;
};

}  // namespace

// The lock is held while the streams are cut, so release() has to wait and a registered stream
// cannot vanish in mid-loop. For this a Hold must be destroyed before its stream. The stop is
// final, and a second call does nothing.
void TransferStop::stop() {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  stopped_ = true;
  for (auto* s : sending_) s->reset(k_code_cancelled);
  for (auto* s : receiving_) s->stop(k_code_cancelled);
}

bool TransferStop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

TransferStop::Hold TransferStop::hold(const std::shared_ptr<TransferStop>& stop, ItemSendStream& stream) {
  if (!stop) return {};
  std::lock_guard lock(stop->mutex_);
  // Checked under the lock that stop() takes: either stop() finds the stream in the list, or the
  // stream is cut here. There is no gap between the two.
  if (stop->stopped_) {
    stream.reset(k_code_cancelled);
    return {};
  }
  stop->sending_.push_back(&stream);
  return Hold(stop, &stream);
}

TransferStop::Hold TransferStop::hold(const std::shared_ptr<TransferStop>& stop, ItemRecvStream& stream) {
  if (!stop) return {};
  std::lock_guard lock(stop->mutex_);
  if (stop->stopped_) {
    stream.stop(k_code_cancelled);
    return {};
  }
  stop->receiving_.push_back(&stream);
  return Hold(stop, &stream);
}

// A Hold keeps either kind of stream as a bare pointer, so both lists are searched and the one
// without it stays unchanged.
void TransferStop::release(void* stream) {
  std::lock_guard lock(mutex_);
  std::erase(sending_, static_cast<ItemSendStream*>(stream));
  std::erase(receiving_, static_cast<ItemRecvStream*>(stream));
}

TransferStop::Hold::~Hold() {
  if (owner_ && stream_) owner_->release(stream_);
}

// The arrays are indexed by side: incoming[i] holds streams that side i has yet to accept,
// opened[i] counts those side i has opened. The pipes are held weakly, so the list kept for
// close() does not prolong a finished stream.
struct MemoryLink::Shared {
  std::size_t capacity = 0;
  core::MpscQueue<std::unique_ptr<ItemRecvStream>> incoming[2];
  std::atomic<std::size_t> opened[2] = {0, 0};
  std::mutex mutex;
  std::vector<std::weak_ptr<core::Pipe>> pipes;
  bool closed = false;
};

MemoryLink::~MemoryLink() = default;

core::Task<Result<std::unique_ptr<ItemSendStream>>> MemoryLink::open_item_stream() {
  auto ends = std::make_shared<Ends>();
  ends->pipe = std::make_shared<core::Pipe>(shared_->capacity);
  {
    // The check and the insertion share one lock, so a pipe is either refused here or in the list
    // that close() takes.
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed) co_return fail(core::stream_error(core::StreamError::ConnectionLost));
    shared_->pipes.push_back(ends->pipe);
  }
  // Side 0 pushes to queue 1 and side 1 to queue 0. The push can still fail if close() came after
  // the lock was released.
  if (!shared_->incoming[1 - side_].push(std::make_unique<MemRecv>(ends))) {
    co_return fail(core::stream_error(core::StreamError::ConnectionLost));
  }
  ++shared_->opened[side_];
  co_return std::make_unique<MemSend>(ends);
}

core::Task<Result<std::unique_ptr<ItemRecvStream>>> MemoryLink::accept_item_stream() {
  auto next = co_await shared_->incoming[side_].pop();
  if (!next) co_return fail(core::stream_error(core::StreamError::ConnectionLost));
  co_return std::move(*next);
}

void MemoryLink::close() {
  std::vector<std::weak_ptr<core::Pipe>> pipes;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    // Taken out under the lock, then reset outside it; an entry that no longer locks belongs to a
    // stream already gone.
    pipes.swap(shared_->pipes);
  }
  shared_->incoming[0].close();
  shared_->incoming[1].close();
  for (auto& w : pipes) {
    if (auto p = w.lock()) {
      p->reset(0);
      p->stop(0);
    }
  }
}

std::size_t MemoryLink::opened() const { return shared_->opened[side_].load(); }

std::size_t MemoryLink::unaccepted() const { return shared_->incoming[side_].size(); }

std::pair<std::shared_ptr<MemoryLink>, std::shared_ptr<MemoryLink>> memory_link_pair(std::size_t stream_capacity) {
  auto s = std::make_shared<MemoryLink::Shared>();
  // A pipe with room for nothing could never pass a byte, so 0 becomes 1.
  s->capacity = stream_capacity == 0 ? 1 : stream_capacity;
  return {std::make_shared<MemoryLink>(s, 0), std::make_shared<MemoryLink>(s, 1)};
}

}  // namespace zavc::files
