// The peer-to-peer QUIC endpoint: one pair of UDP sockets (IPv4 and IPv6),
// identified by the device's Ed25519 key. It dials endpoint addresses under
// one protocol label and accepts connections under the labels it serves;
// both sides prove their key in the TLS 1.3 handshake.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/ip/udp.hpp>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/p2p/key.hpp"
#include "zavc/p2p/relay.hpp"
#include "zavc/p2p/transport.hpp"

namespace zavc::p2p {

namespace detail {
class EndpointImpl;
struct EndpointHandle;
}  // namespace detail

using UdpAddr = asio::ip::udp::endpoint;

// Where a peer can be reached: its key, its home relay, its direct addresses.
struct EndpointAddr {
  PublicKey key{};
  std::optional<std::string> relay_url;
  std::vector<UdpAddr> direct;
};

struct TransportConfig {
  // An established connection that hears nothing from its peer this long
  // ends (TimedOut): a peer killed or cut off is noticed within seconds on
  // the other side. A keep-alive every second keeps a quiet connection open
  // and carries it through a shorter blackout, as the first one after it
  // gets through. The handshake keeps its own, longer limit.
  std::chrono::milliseconds idle_timeout{6'000};
  std::chrono::milliseconds keep_alive{1'000};
  // Incoming handshakes that take longer are dropped.
  std::chrono::milliseconds handshake_timeout{15'000};
  // Flow-control windows: a 12 MiB frame record fits in one stream window.
  std::uint64_t stream_window = 16u << 20;
  std::uint64_t connection_window = 48u << 20;
  std::size_t send_buffer = 8u << 20;    // per stream, written but unacknowledged
  std::uint64_t max_streams_bidi = 100;  // concurrent streams the peer may open
  std::uint64_t max_streams_uni = 100;
  std::size_t datagram_send_queue = 256;
  std::size_t datagram_recv_queue = 1024;
  // The relay said the peer left: the connection ends unless the peer is
  // heard again within this time.
  std::chrono::milliseconds peer_gone_grace{3'000};
  // Largest QUIC packet of a connection whose path is the relay. The relay
  // carries packets over TCP, so they need not fit a network's MTU, and
  // fewer, larger packets cost every hop less. Up to 65536 (the relay's
  // frame limit); 1200 or less: the size of the direct paths.
  std::size_t relay_packet_size = 16384;
};

struct EndpointConfig {
  SecretKey secret;
  // Labels accepted on incoming connections; empty: accept none.
  std::vector<std::string> alpns;
  // Socket addresses; nullopt leaves that family unbound. The defaults take
  // any free port on every interface. A failed IPv6 default is not an error.
  std::optional<UdpAddr> bind_v4 = UdpAddr(asio::ip::address_v4::any(), 0);
  std::optional<UdpAddr> bind_v6 = UdpAddr(asio::ip::address_v6::any(), 0);
  // The home relay ("https://host[:port]"; "http://" only on loopback).
  std::optional<std::string> relay_url;
  bool no_relay = false;  // ignore relay_url: no relay path at all
  RelayOptions relay;
  std::shared_ptr<PathSwitches> switches;  // tests: block a path kind
  // Sockets bound to each address, sharing its port (SO_REUSEPORT), each
  // with a receive loop of its own: the kernel spreads the senders over
  // them, so a busy server receives on as many threads. 1 elsewhere.
  std::size_t receive_sockets = 1;
  // Event loops, each run by one thread, that receive instead: a socket per
  // loop and address (their count replaces receive_sockets), and every
  // connection a socket takes runs on that socket's loop, so its packets
  // and answers stay on one thread. The loops must outlive the endpoint and
  // every task of its connections: close and await them first. Over given
  // paths, the direct ones take the loops in turn, and each must deliver
  // its packets on its loop.
  std::vector<core::Executor> receive_loops;
  // Cap on incoming connections still in their handshake.
  std::size_t max_handshakes = 64;
  TransportConfig transport;
  core::Clock* clock = nullptr;  // nullptr: the system clock
  bool watch_addresses = true;   // follow local address changes
};

// An incoming connection whose handshake runs; accept it with handshake().
// Released without it, the connection is refused.
class Incoming {
 public:
  Incoming() = default;
  explicit Incoming(std::shared_ptr<detail::ConnImpl> c);
  Incoming(Incoming&&) noexcept = default;
  Incoming& operator=(Incoming&&) noexcept = default;
  ~Incoming();
  UdpAddr remote_addr() const;
  // The strand the connection's packets are handled on. A task that serves
  // the connection there answers without handing each request and reply
  // between threads.
  core::Executor executor() const;
  // Waits for the handshake (bounded by the endpoint's handshake time-out);
  // the connection then carries the negotiated label and the peer's key.
  core::Task<Result<Connection>> handshake();

 private:
  std::shared_ptr<detail::ConnImpl> conn_;
};

class Endpoint {
 public:
  Endpoint() = default;
  // Binds the sockets on the executor's context; a taken port is an error.
  static Result<Endpoint> bind(core::Executor ex, EndpointConfig config);
  // An endpoint over given packet paths whose packets arrive on the
  // executor's single thread (the link simulator, tests)...
  // ...or on `strand`, which the endpoint and its connections then share
  // (a relay path, for one). Otherwise each connection runs on a strand of
  // its own, so an endpoint uses every thread of its runtime.
  static Result<Endpoint> over(core::Executor ex, EndpointConfig config, std::vector<std::shared_ptr<Transport>> paths);
  static Result<Endpoint> on_strand(core::Executor strand, EndpointConfig config,
                                    std::vector<std::shared_ptr<Transport>> paths);

  const PublicKey& key() const;
  // The bound sockets with their ports, IPv4 first.
  std::vector<UdpAddr> bound_sockets() const;
  std::optional<std::uint16_t> port_v4() const;
  std::optional<std::uint16_t> port_v6() const;
  // The addresses peers can use to reach this endpoint directly.
  std::vector<UdpAddr> local_addresses() const;
  core::Watch<std::vector<UdpAddr>>::Receiver watch_local_addresses() const;
  // Where the home relay saw this endpoint's sockets send from: a NAT's
  // mapping of them, or a local address again. Empty while the relay link
  // is down or its relay takes no probes.
  std::vector<UdpAddr> outside_addresses() const;
  // This endpoint's own address (key, relay, direct addresses: the local
  // ones and the outside ones).
  EndpointAddr addr() const;

  // The relay connections and their states; empty without a relay.
  RelayView relay_view() const;
  core::Watch<RelayView>::Receiver watch_relay() const;
  // Waits until a relay connection is online, at most `timeout`; false
  // when the time ran out or the endpoint has no relay.
  core::Task<bool> wait_relay_online(core::Duration timeout);

  // Dials the peer under one label; the handshake checks the peer's key.
  core::Task<Result<Connection>> connect(EndpointAddr peer, std::string alpn, core::Duration timeout,
                                         ConnectPolicy policy = ConnectPolicy::AllPaths);
  // The next incoming connection; nullopt once the endpoint is closed.
  core::Task<std::optional<Incoming>> accept();

  // Closes every connection with code and reason and stops the sockets.
  void close(std::uint64_t code = 0, std::string_view reason = {});
  // The same, and waits until the close packets are out and the
  // connections have drained.
  core::Task<void> close_and_wait(std::uint64_t code = 0, std::string_view reason = {});
  bool is_closed() const;
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  static Result<Endpoint> assemble(core::Executor strand, core::Executor conns, EndpointConfig config,
                                   std::vector<std::shared_ptr<Transport>> paths);
  detail::EndpointImpl& impl() const;
  std::shared_ptr<detail::EndpointHandle> handle_;
};

}  // namespace zavc::p2p
