// Direct packet path: one non-blocking UDP socket with batched receive
// (recvmmsg, GRO) and batched send (GSO, else sendmmsg).
#pragma once

#include <asio.hpp>

#include <atomic>
#include <memory>

#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/transport.hpp"

namespace zavc::p2p::detail {

class UdpTransport final : public Transport, public std::enable_shared_from_this<UdpTransport> {
 public:
  // The socket's receive loop runs on the given strand. `reuse_port`: other
  // sockets may bind the same address and port (SO_REUSEPORT), and the kernel
  // spreads the senders over them.
  static Result<std::shared_ptr<UdpTransport>> bind(core::Executor strand, const asio::ip::udp::endpoint& addr,
                                                    bool reuse_port = false);
  ~UdpTransport() override;

  // Steers the packets of this socket's port group to the group's first
  // `sockets` members, by a hash of each packet's source address and port:
  // a socket that joins the group later, another program's of the same
  // user, gets none.
  Result<void> keep_group(std::size_t sockets);

  PathKind kind() const override { return PathKind::Direct; }
  asio::ip::udp::endpoint local_endpoint() const override { return local_; }
  void send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data, std::size_t segment) override;
  void start(Receiver receiver) override;
  void stop() override;

 private:
  explicit UdpTransport(core::Executor ex);
  static core::Task<void> read_loop(std::shared_ptr<UdpTransport> self, Receiver receiver);
  bool send_gso(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data, std::size_t segment);
  void send_mmsg(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data, std::size_t segment);

  core::Executor strand_;
  asio::ip::udp::socket sock_;
  int fd_ = -1;
  asio::ip::udp::endpoint local_;
  std::atomic<bool> gso_{false};
  bool gro_ = false;
  std::atomic<bool> stopped_{false};
  // The read loop; stop() cancels it.
  core::TaskGroup tasks_;
};

}  // namespace zavc::p2p::detail
