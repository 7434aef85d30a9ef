/*
 * Moves bytes through coroutine streams: helpers that loop over read_some, in-memory ends, and a
 * bounded pipe. A read of 0 bytes stands for the end of the stream, which the helpers turn into
 * success, false or an error. The pipe's two ends share one Pipe; each changes the buffer under
 * its mutex, then waits outside the lock on a Notify that the other end signals.
 */
#include "zavc/core/stream.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace zavc::core {

Error stream_error(StreamError kind, std::string detail) {
  std::string text;
  switch (kind) {
    case StreamError::UnexpectedEnd:
      text = "неожиданный конец потока";
      break;
    case StreamError::Reset:
      text = "поток сброшен";
      break;
    case StreamError::Stopped:
      text = "получатель остановил поток";
      break;
    case StreamError::ConnectionLost:
      text = "соединение потеряно";
      break;
    case StreamError::WriteZero:
      text = "не удалось записать в поток";
      break;
  }
  if (!detail.empty()) text += fmt::format(" ({})", detail);
  return Error(kind, std::move(text));
}

Task<Result<void>> read_exact(RecvStream& s, std::span<std::uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    auto n = co_await s.read_some(buf.subspan(got));
    if (!n) co_return fail(std::move(n).error());
    if (*n == 0) co_return fail(stream_error(StreamError::UnexpectedEnd));
    got += *n;
  }
  co_return Result<void>{};
}

// True means buf is full, false that the stream ended. If 2 bytes of a 4-byte buf arrive before
// the end, the result is false with allow_partial_end and UnexpectedEnd without it; false doesn't
// tell how many bytes were filled.
Task<Result<bool>> read_exact_or_end(RecvStream& s, std::span<std::uint8_t> buf, bool allow_partial_end) {
  std::size_t got = 0;
  while (got < buf.size()) {
    auto n = co_await s.read_some(buf.subspan(got));
    if (!n) co_return fail(std::move(n).error());
    if (*n == 0) {
      if (got == 0 || allow_partial_end) co_return false;
      co_return fail(stream_error(StreamError::UnexpectedEnd));
    }
    got += *n;
  }
  co_return true;
}

Task<Result<std::vector<std::uint8_t>>> read_to_end(RecvStream& s, std::size_t max_bytes) {
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[16384];
  for (;;) {
    auto n = co_await s.read_some(chunk);
    if (!n) co_return fail(std::move(n).error());
    if (*n == 0) co_return out;
    // Checked before the append, so out never grows past the limit: with max_bytes 10 and 8 bytes
    // held, 2 more pass and 3 more fail.
    if (out.size() + *n > max_bytes) co_return fail(fmt::format("поток длиннее {} байт", max_bytes));
    out.insert(out.end(), chunk, chunk + *n);
  }
}

Task<Result<std::size_t>> MemoryRecvStream::read_some(std::span<std::uint8_t> buf) {
  std::size_t n = std::min(buf.size(), bytes_.size() - pos_);
  if (n > 0) std::memcpy(buf.data(), bytes_.data() + pos_, n);
  pos_ += n;
  co_return n;
}

Task<Result<void>> MemorySendStream::write_all(std::span<const std::uint8_t> data) {
  if (finished_) co_return fail(stream_error(StreamError::WriteZero, "поток уже закрыт"));
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  co_return Result<void>{};
}

Result<void> MemorySendStream::finish() {
  finished_ = true;
  return {};
}

namespace {

class PipeSend final : public SendStream {
 public:
  explicit PipeSend(std::shared_ptr<Pipe> p) : p_(std::move(p)) {}
  // Dropping the sender ends the stream normally: the reader gets what is buffered, then the end.
  // After a reset the reader still sees the reset, which read_some checks first.
  ~PipeSend() override { (void)p_->finish(); }
  Task<Result<void>> write_all(std::span<const std::uint8_t> data) override { return p_->write_all(data); }
  Result<void> finish() override { return p_->finish(); }

 private:
  std::shared_ptr<Pipe> p_;
};

class PipeRecv final : public RecvStream {
 public:
  explicit PipeRecv(std::shared_ptr<Pipe> p) : p_(std::move(p)) {}
  // Dropping the reader makes later writes fail with Stopped instead of waiting for room that
  // nobody will free.
  ~PipeRecv() override { p_->stop(0); }
  Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override { return p_->read_some(buf); }

 private:
  std::shared_ptr<Pipe> p_;
};

}  // namespace

std::pair<std::unique_ptr<SendStream>, std::unique_ptr<RecvStream>> Pipe::make(std::size_t capacity) {
  // With a capacity of 0 there would never be room, and a writer would wait forever.
  auto p = std::make_shared<Pipe>(capacity == 0 ? 1 : capacity);
  return {std::make_unique<PipeSend>(p), std::make_unique<PipeRecv>(p)};
}

// Success means the bytes entered the buffer, not that they were read. With capacity 4 and a
// reader that empties the buffer each time, 10 bytes go in as 4, 4 and 2. An error may come after
// part of the data was delivered.
Task<Result<void>> Pipe::write_all(std::span<const std::uint8_t> data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    {
      std::lock_guard lock(mutex_);
      if (stop_code_) co_return fail(stream_error(StreamError::Stopped, fmt::format("код {}", *stop_code_)));
      if (finished_ || reset_code_) co_return fail(stream_error(StreamError::WriteZero, "поток уже закрыт"));
      std::size_t room = capacity_ > buf_.size() ? capacity_ - buf_.size() : 0;
      std::size_t n = std::min(room, data.size() - sent);
      buf_.insert(buf_.end(), data.begin() + static_cast<std::ptrdiff_t>(sent),
                  data.begin() + static_cast<std::ptrdiff_t>(sent + n));
      sent += n;
      if (n > 0) readable_.notify_one();
      if (sent == data.size()) break;
    }
    // A wake between the unlock and this wait isn't lost, as Notify keeps a permit; a leftover
    // permit only costs one more pass.
    co_await writable_.wait();
  }
  co_return Result<void>{};
}

Result<void> Pipe::finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  readable_.notify_one();
  return {};
}

void Pipe::reset(std::uint64_t code) {
  std::lock_guard lock(mutex_);
  // A stream finished and fully read lost nothing, so it keeps its normal end. Otherwise the
  // reader gets Reset and the unread bytes are dropped.
  if (!finished_ || !buf_.empty()) reset_code_ = code;
  buf_.clear();
  readable_.notify_one();
}

void Pipe::stop(std::uint64_t code) {
  std::lock_guard lock(mutex_);
  // The first code stays, so the stop(0) from the reader's destructor doesn't replace an earlier
  // one.
  if (!stop_code_) stop_code_ = code;
  buf_.clear();
  writable_.notify_one();
}

Task<Result<std::size_t>> Pipe::read_some(std::span<std::uint8_t> buf) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (reset_code_) co_return fail(stream_error(StreamError::Reset, fmt::format("код {}", *reset_code_)));
      if (!buf_.empty()) {
        std::size_t n = std::min(buf.size(), buf_.size());
        std::copy_n(buf_.begin(), n, buf.begin());
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n));
        writable_.notify_one();
        co_return n;
      }
      if (finished_) co_return std::size_t{0};
    }
    co_await readable_.wait();
  }
}

}  // namespace zavc::core
