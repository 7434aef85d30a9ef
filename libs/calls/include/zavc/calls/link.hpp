// The datagram path of a session's call audio. Audio threads never touch a
// connection: they put datagrams on the session's DatagramQueue, and one task
// on the runtime moves them to the connection (DatagramPort). Incoming
// datagrams are read by the session and handed to its call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zavc/calls/hub.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"

namespace zavc::calls {

using Datagram = std::vector<std::uint8_t>;

// The connection side: a QUIC connection's datagrams, or an in-process pair.
class DatagramPort {
 public:
  virtual ~DatagramPort() = default;
  // Any thread, never waits; fails when the connection cannot take it.
  virtual Result<void> send_datagram(std::span<const std::uint8_t> data) = 0;
  // The next datagram; an error once the connection is closed.
  virtual core::Task<Result<Datagram>> read_datagram() = 0;
};

// About 0.6 s of one voice and the computer sound together.
inline constexpr std::size_t k_datagram_backlog = 64;

// Datagrams on their way from audio threads to one session's connection.
class DatagramQueue {
 public:
  explicit DatagramQueue(std::size_t capacity = k_datagram_backlog) : capacity_(capacity) {}

  // Never waits. When full the oldest datagram goes: late voice is worth
  // nothing. False once closed.
  bool push(Datagram datagram);
  // The next datagram; nullopt once closed and drained.
  core::Task<std::optional<Datagram>> pop() { return queue_.pop(); }
  void close() { queue_.close(); }
  std::uint64_t dropped() const { return dropped_.load(); }
  std::size_t size() const { return queue_.size(); }

 private:
  const std::size_t capacity_;
  core::MpscQueue<Datagram> queue_;
  std::atomic<std::uint64_t> dropped_{0};
};

// A leg's transport over the session's queue.
AudioTransport send_audio_datagram(std::shared_ptr<DatagramQueue> queue);
// A transport straight onto the port, for ports whose send_datagram takes
// any thread's datagrams without waiting (a QUIC connection queues them
// itself, dropping the oldest when full). A refused datagram is dropped.
AudioTransport port_transport(std::shared_ptr<DatagramPort> port);

// Moves datagrams from the queue to the port until the queue is closed; a
// datagram the port refuses is dropped ("датаграмма звука не ушла").
core::Task<void> pump_datagrams(std::shared_ptr<DatagramQueue> queue, std::shared_ptr<DatagramPort> port);

// An audio datagram: code + 1, big-endian sequence number, Opus packet.
struct AudioDatagram {
  std::uint8_t code = 0;
  std::uint16_t seq = 0;
  std::span<const std::uint8_t> packet;
};
// Nothing for fewer than 4 bytes or a first byte outside 1..3.
std::optional<AudioDatagram> parse_audio_datagram(std::span<const std::uint8_t> data);

// The host side's datagram handler: every audio datagram goes to the
// session's leg, which keeps the code it receives.
void feed_link_datagram(CallLink& link, std::span<const std::uint8_t> data);

// Reads the port until it fails and hands every datagram to on_datagram;
// returns the error that ended it.
core::Task<Error> read_datagrams(std::shared_ptr<DatagramPort> port,
                                 std::function<void(std::span<const std::uint8_t>)> on_datagram);

// Two connected in-process ports (tests, the loopback check). close() on
// either ends both directions.
class MemoryDatagramPort final : public DatagramPort {
 public:
  static std::pair<std::shared_ptr<MemoryDatagramPort>, std::shared_ptr<MemoryDatagramPort>> pair();
  Result<void> send_datagram(std::span<const std::uint8_t> data) override;
  core::Task<Result<Datagram>> read_datagram() override;
  void close();
  std::uint64_t sent() const { return sent_.load(); }

 private:
  std::shared_ptr<core::MpscQueue<Datagram>> inbox_;
  std::shared_ptr<core::MpscQueue<Datagram>> outbox_;
  std::atomic<std::uint64_t> sent_{0};
};

}  // namespace zavc::calls
