// One authenticated QUIC connection to a peer: streams, datagrams, close and
// path statistics. A cheap shared handle; when the last handle and the last
// stream of it are released, the connection closes with code 0.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/ip/udp.hpp>

#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/p2p/key.hpp"
#include "zavc/p2p/stream.hpp"
#include "zavc/p2p/transport.hpp"

namespace zavc::p2p {

namespace detail {
class ConnImpl;
}

// How a connection ended.
enum class CloseKind {
  Application,    // the peer closed it with an application code and reason
  TimedOut,       // idle time-out: nothing heard from the peer
  Reset,          // the peer no longer knows the connection (stateless reset)
  Transport,      // a transport or handshake error (either side)
  LocallyClosed,  // this side closed it, or its endpoint was closed
  PeerGone,       // the relay said the peer left, and it did not come back
};

struct CloseReason {
  CloseKind kind = CloseKind::LocallyClosed;
  std::uint64_t code = 0;   // application code, or the QUIC transport code
  std::string reason;       // the peer's reason bytes (application close)
  std::string description;  // a short Russian description of a transport error
  // A short Russian text for logs and messages.
  std::string text() const;
};

// The path in use: a connection that came up through the relay moves to a
// direct path once one answers, and back when that goes quiet.
struct PathStats {
  PathKind kind = PathKind::Direct;
  bool selected = false;  // false until the connection has a path
  asio::ip::udp::endpoint remote;
  std::chrono::nanoseconds rtt{0};  // smoothed round-trip time
  std::uint64_t bytes_sent = 0, bytes_received = 0;
  std::uint64_t cwnd = 0;
  std::size_t max_udp_payload = 0;  // current QUIC packet size limit of the path
  bool peer_gone = false;           // on a relay path: the relay said the peer left
  std::uint32_t generation = 0;     // moves to another path so far
};

struct DatagramStats {
  std::uint64_t sent = 0;        // handed to QUIC packets
  std::uint64_t acked = 0;       // their packets were acknowledged
  std::uint64_t lost = 0;        // their packets were declared lost
  std::uint64_t dropped_tx = 0;  // dropped from a full send queue
  std::uint64_t received = 0;
  std::uint64_t dropped_rx = 0;  // dropped from a full receive queue
};

class Connection {
 public:
  Connection() = default;
  explicit Connection(std::shared_ptr<detail::ConnHandle> h);

  const PublicKey& remote_key() const;
  const std::string& alpn() const;
  // Stable identity of the connection while it lives.
  std::uint64_t id() const;

  core::Task<Result<BiStream>> open_bi();
  core::Task<Result<SendStream>> open_uni();
  // The peer's streams, in stream-ID order; an error once the connection is closed.
  core::Task<Result<BiStream>> accept_bi();
  core::Task<Result<RecvStream>> accept_uni();

  // Queues one datagram; callable from any thread, never waits. Fails when
  // the connection is closed, the peer takes none, or it is too large.
  Result<void> send_datagram(std::span<const std::uint8_t> data);
  // The next received datagram; an error once the connection is closed.
  core::Task<Result<std::vector<std::uint8_t>>> read_datagram();
  // The largest datagram accepted now; nullopt when the peer takes none.
  std::optional<std::size_t> max_datagram_size() const;
  DatagramStats datagram_stats() const;

  // Closes with an application code and reason; further calls do nothing.
  void close(std::uint64_t code, std::string_view reason);
  // Waits until the connection has ended and tells why.
  core::Task<CloseReason> closed() const;
  std::optional<CloseReason> close_reason() const;

  PathStats path_stats() const;
  // The kind of the path in use, sent again at each move (also between two
  // direct addresses); closed once the connection has ended.
  core::Watch<PathKind>::Receiver watch_path() const;
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  detail::ConnImpl& impl() const;
  std::shared_ptr<detail::ConnHandle> handle_;
};

}  // namespace zavc::p2p
