// The byte-stream seam between protocol codecs and transports: QUIC streams
// implement it in libs/p2p, in-memory pipes implement it for tests and for
// decoding message bodies already in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"

namespace zavc::core {

enum class StreamError {
  UnexpectedEnd,   // the stream ended inside a record
  Reset,           // the peer reset its sending side (code in the text)
  Stopped,         // the peer asked us to stop sending
  ConnectionLost,  // the connection closed under the stream
  WriteZero,       // a write accepted no bytes
};

Error stream_error(StreamError kind, std::string detail = {});

class RecvStream {
 public:
  virtual ~RecvStream() = default;
  // Reads at least one and at most buf.size() bytes; 0 means the peer
  // finished the stream cleanly. A reset or a lost connection is an error.
  virtual Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) = 0;
};

class SendStream {
 public:
  virtual ~SendStream() = default;
  // Writes every byte, waiting for flow control as needed.
  virtual Task<Result<void>> write_all(std::span<const std::uint8_t> data) = 0;
  // Ends the stream cleanly after what was written.
  virtual Result<void> finish() = 0;
};

// Fills buf completely; a clean end inside it is UnexpectedEnd.
Task<Result<void>> read_exact(RecvStream& s, std::span<std::uint8_t> buf);
// Like read_exact, but a clean end before the first byte gives false.
// When allow_partial_end is set, an end after some bytes also gives false.
Task<Result<bool>> read_exact_or_end(RecvStream& s, std::span<std::uint8_t> buf, bool allow_partial_end = false);
// Reads to the end of the stream; more than max_bytes is an error.
Task<Result<std::vector<std::uint8_t>>> read_to_end(RecvStream& s, std::size_t max_bytes);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads from bytes already in memory; the end of the bytes is a clean end.
class MemoryRecvStream final : public RecvStream {
 public:
  explicit MemoryRecvStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  MemoryRecvStream(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Collects written bytes.
class MemorySendStream final : public SendStream {
 public:
  Task<Result<void>> write_all(std::span<const std::uint8_t> data) override;
  Result<void> finish() override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  bool finished() const { return finished_; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool finished_ = false;
};

// An in-process one-way stream: what one side writes the other reads, with
// an optional cap on buffered bytes (back-pressure), a clean finish, a reset
// and a stop. Either side may live on any executor.
class Pipe : public std::enable_shared_from_this<Pipe> {
 public:
  static std::pair<std::unique_ptr<SendStream>, std::unique_ptr<RecvStream>> make(std::size_t capacity = 1 << 20);

  // Sender side.
  Task<Result<void>> write_all(std::span<const std::uint8_t> data);
  Result<void> finish();
  void reset(std::uint64_t code);
  // Receiver side.
  Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf);
  void stop(std::uint64_t code);

  explicit Pipe(std::size_t capacity) : capacity_(capacity) {}

 private:
  std::mutex mutex_;
  std::deque<std::uint8_t> buf_;
  std::size_t capacity_;
  bool finished_ = false;
  std::optional<std::uint64_t> reset_code_;
  std::optional<std::uint64_t> stop_code_;
  Notify readable_;
  Notify writable_;
};

}  // namespace zavc::core
