// QUIC streams behind the byte-stream seam of zavc/core/stream.hpp, so the
// session codecs run over them unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "zavc/core/stream.hpp"

namespace zavc::p2p {

namespace detail {
struct StreamState;
struct ConnHandle;
}  // namespace detail

// The receiving half of a stream. read_some returns 0 at a clean end (the
// peer finished); a reset is a StreamError::Reset error and reset_code()
// tells its code. Released before the end, the stream is stopped with 0.
class RecvStream final : public core::RecvStream {
 public:
  RecvStream() = default;
  RecvStream(std::shared_ptr<detail::StreamState> s, std::shared_ptr<detail::ConnHandle> c);
  RecvStream(RecvStream&&) noexcept;
  RecvStream& operator=(RecvStream&&) noexcept;
  ~RecvStream() override;

  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override;
  core::Task<Result<void>> read_exact(std::span<std::uint8_t> buf) { return core::read_exact(*this, buf); }
  // Asks the peer to stop sending (STOP_SENDING with code).
  void stop(std::uint64_t code);
  std::int64_t id() const;
  // Set once the peer reset its side.
  std::optional<std::uint64_t> reset_code() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  void release();
  std::shared_ptr<detail::StreamState> state_;
  std::shared_ptr<detail::ConnHandle> conn_;
};

// The sending half. write_all waits while the send buffer is full (peer
// flow control, congestion); finish ends the stream cleanly after the
// written bytes; reset abandons it. Released unfinished, the stream is
// finished, so bytes already written still arrive.
class SendStream final : public core::SendStream {
 public:
  SendStream() = default;
  SendStream(std::shared_ptr<detail::StreamState> s, std::shared_ptr<detail::ConnHandle> c);
  SendStream(SendStream&&) noexcept;
  SendStream& operator=(SendStream&&) noexcept;
  ~SendStream() override;

  core::Task<Result<void>> write_all(std::span<const std::uint8_t> data) override;
  Result<void> finish() override;
  void reset(std::uint64_t code);
  // Waits until every written byte (and the finish) is acknowledged by the
  // peer, or fails when the stream was stopped, reset or the connection lost.
  core::Task<Result<void>> flushed();
  std::int64_t id() const;
  // Set once the peer asked us to stop sending.
  std::optional<std::uint64_t> stop_code() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  void release();
  std::shared_ptr<detail::StreamState> state_;
  std::shared_ptr<detail::ConnHandle> conn_;
};

struct BiStream {
  SendStream send;
  RecvStream recv;
};

}  // namespace zavc::p2p
