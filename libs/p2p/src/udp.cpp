/*
 * Moves UDP datagrams in batches, letting the kernel split and merge runs of equal-sized packets
 * where it can. bind opens the socket and probes for both abilities; start then runs read_loop,
 * which hands each batch to the receiver until stop. Sending tries send_gso first when there are
 * several segments, and a refusal there clears gso_, so later sends go through send_mmsg. Delivery
 * is best effort: send reports nothing, and what the socket will not take is dropped.
 */
#include "udp.hpp"

#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "zavc/core/log.hpp"
#include "zavc/p2p/error.hpp"

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif
#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace zavc::p2p::detail {
namespace {

// Messages per recvmmsg call. Each has its own buffer, so read_loop holds 2 MiB with GRO and 64
// KiB without.
constexpr std::size_t k_recv_batch = 32;
// Keeps one segmented send under the 16-bit length limit of a UDP packet.
constexpr std::size_t k_gso_max_bytes = 65000;
// Also the size of the arrays in send_mmsg.
constexpr std::size_t k_gso_max_segments = 64;

// The forced option ignores the system limit but needs privilege; the plain one is the fallback,
// subject to that limit. Neither failure is reported, so the size is a wish.
void set_buffer(int fd, int force_opt, int opt, int bytes) {
  if (setsockopt(fd, SOL_SOCKET, force_opt, &bytes, sizeof bytes) != 0) {
    setsockopt(fd, SOL_SOCKET, opt, &bytes, sizeof bytes);
  }
}

// Waits briefly for room in the socket's send buffer.
bool wait_writable(int fd) {
  // Blocks the calling thread for at most 5 ms; a timeout or an error counts as no room.
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 5) > 0;
}

}  // namespace

// sock_ is built from the member strand_, so strand_ has to be declared before it in the class.
UdpTransport::UdpTransport(core::Executor strand) : strand_(strand), sock_(strand_) {}

UdpTransport::~UdpTransport() {
  asio::error_code ec;
  sock_.close(ec);
}

Result<std::shared_ptr<UdpTransport>> UdpTransport::bind(core::Executor ex, const asio::ip::udp::endpoint& addr,
                                                         bool reuse_port) {
  std::shared_ptr<UdpTransport> t(new UdpTransport(ex));
  asio::error_code ec;
  t->sock_.open(addr.protocol(), ec);
  // Leaves IPv4 to a separate socket, which can then use the same port.
  if (!ec && addr.address().is_v6()) t->sock_.set_option(asio::ip::v6_only(true), ec);
  if (!ec && reuse_port) {
    int one = 1;
    // Must come before the bind to have effect: sockets share a port only if each set the option
    // first.
    if (setsockopt(t->sock_.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) {
      ec = asio::error_code(errno, asio::system_category());
    }
  }
  if (!ec) t->sock_.bind(addr, ec);
  if (!ec) t->sock_.non_blocking(true, ec);
  // Read back rather than copied from addr, because port 0 lets the system choose.
  if (!ec) t->local_ = t->sock_.local_endpoint(ec);
  if (ec) {
    return fail(
        p2p_error(P2pError::Bind, fmt::format("{}:{}", addr.address().to_string(), addr.port()), system_reason(ec)));
  }
  t->fd_ = t->sock_.native_handle();
  set_buffer(t->fd_, SO_RCVBUFFORCE, SO_RCVBUF, 8 << 20);
  set_buffer(t->fd_, SO_SNDBUFFORCE, SO_SNDBUF, 8 << 20);
  int seg = 0;
  socklen_t sl = sizeof seg;
  // Only asks whether the kernel knows the option. A device can still refuse later, which send_gso
  // handles.
  t->gso_ = getsockopt(t->fd_, SOL_UDP, UDP_SEGMENT, &seg, &sl) == 0;
  int one = 1;
  t->gro_ = setsockopt(t->fd_, SOL_UDP, UDP_GRO, &one, sizeof one) == 0;
  return t;
}

// Attaches a small kernel program that picks a socket of the port's group from the sender's
// address and port, so a given sender keeps reaching the same socket while the group is unchanged.
// The count should match the group's size, as the result is an index below it.
Result<void> UdpTransport::keep_group(std::size_t sockets) {
  if (sockets == 0 || sockets > 0xFFFF) return fail(p2p_error(P2pError::Bind, "неверное число сокетов порта"));
  // The program sees the packet past its UDP header; the addresses and the
  // source port are read from the network header. What cannot be read
  // ends the program with 0: the first socket.
  constexpr std::uint32_t k_mix = 0x9E3779B1;  // the golden ratio, for an even spread
  const auto n = static_cast<std::uint32_t>(sockets);
  std::vector<sock_filter> code;
  auto op = [&](std::uint16_t c, std::uint32_t k) { code.push_back(sock_filter{c, 0, 0, k}); };
  // A negative offset that makes loads relative to the network header. As an unsigned value it
  // wraps, and adding a field's position still gives the right offset.
  const auto net = static_cast<std::uint32_t>(SKF_NET_OFF);
  if (local_.address().is_v4()) {
    op(BPF_LDX | BPF_B | BPF_MSH, net);  // X: the IPv4 header's length
    // Indexed by X, since IPv4 options vary the header length: a first byte of 0x45 gives X = 20,
    // where the UDP header begins.
    op(BPF_LD | BPF_H | BPF_IND, net);   // the UDP source port
    op(BPF_MISC | BPF_TAX, 0);
    op(BPF_LD | BPF_W | BPF_ABS, net + 12);  // the source address
    op(BPF_ALU | BPF_XOR | BPF_X, 0);
  } else {
    // Assumes the fixed 40-byte IPv6 header directly followed by UDP.
    op(BPF_LD | BPF_H | BPF_ABS, net + 40);  // the UDP source port
    for (std::uint32_t at = 8; at < 24; at += 4) {
      // A load overwrites the accumulator, so the running hash is parked in X first and folded in
      // again by the XOR.
      op(BPF_MISC | BPF_TAX, 0);
      op(BPF_LD | BPF_W | BPF_ABS, net + at);  // the source address, a word at a time
      op(BPF_ALU | BPF_XOR | BPF_X, 0);
    }
  }
  op(BPF_ALU | BPF_MUL | BPF_K, k_mix);
  // Keeps the upper half of the product, where the multiplication mixes best. That leaves 0 to
  // 65535, in line with the limit on sockets; 43981 with 4 sockets selects index 1.
  op(BPF_ALU | BPF_RSH | BPF_K, 16);
  op(BPF_ALU | BPF_MOD | BPF_K, n);
  op(BPF_RET | BPF_A, 0);
  sock_fprog prog{static_cast<unsigned short>(code.size()), code.data()};
  if (setsockopt(fd_, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &prog, sizeof prog) != 0) {
    return fail(p2p_error(P2pError::Bind,
                          fmt::format("порт {}: программа для группы сокетов не принята", local_.port()),
                          system_reason(errno)));
  }
  return {};
}

void UdpTransport::start(Receiver receiver) {
  // shared_from_this needs a transport owned by a shared pointer, as bind returns. The loop holds
  // that reference, so the object lives until the loop ends.
  tasks_.spawn(strand_, read_loop(shared_from_this(), std::move(receiver)));
}

void UdpTransport::stop() {
  // Only the first call acts. The flag is set before the cancel, so a loop whose wait has just
  // succeeded also sees it and leaves.
  if (stopped_.exchange(true)) return;
  // The socket is used on the strand, so the cancel is posted there; the captured reference keeps
  // the object alive until it runs.
  asio::post(strand_, [self = shared_from_this()] {
    asio::error_code ec;
    self->sock_.cancel(ec);
  });
  tasks_.cancel();
}

core::Task<void> UdpTransport::read_loop(std::shared_ptr<UdpTransport> self, Receiver receiver) {
  // With GRO one message can hold many merged datagrams, up to 64 KiB. Without it, anything beyond
  // 2048 bytes is cut off.
  const std::size_t buf_size = self->gro_ ? 65536 : 2048;
  std::vector<std::uint8_t> bufs(k_recv_batch * buf_size);
  std::vector<mmsghdr> msgs(k_recv_batch);
  std::vector<iovec> iovs(k_recv_batch);
  std::vector<sockaddr_storage> addrs(k_recv_batch);
  std::vector<std::array<char, CMSG_SPACE(sizeof(int))>> ctrl(k_recv_batch);
  std::vector<RxDatagram> batch;
  for (;;) {
    auto [ec] = co_await self->sock_.async_wait(asio::ip::udp::socket::wait_read, core::use_tuple);
    if (ec || self->stopped_) co_return;
    // At most 16 rounds of 32 messages per wake-up, then back to the wait, so a busy socket does
    // not hold the strand forever.
    for (int round = 0; round < 16; ++round) {
      for (std::size_t i = 0; i < k_recv_batch; ++i) {
        iovs[i] = {bufs.data() + i * buf_size, buf_size};
        // Refilled each round because the kernel overwrites the name and control lengths.
        msgs[i] = {};
        msgs[i].msg_hdr.msg_iov = &iovs[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = &addrs[i];
        msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        msgs[i].msg_hdr.msg_control = ctrl[i].data();
        msgs[i].msg_hdr.msg_controllen = ctrl[i].size();
      }
      int n = ::recvmmsg(self->fd_, msgs.data(), k_recv_batch, MSG_DONTWAIT, nullptr);
      if (n <= 0) break;
      batch.clear();
      for (int i = 0; i < n; ++i) {
        auto& h = msgs[i].msg_hdr;
        std::size_t len = msgs[i].msg_len;
        // Without a GRO note the message is one datagram. With one, a length of 3000 and a segment
        // of 1200 yield 1200, 1200 and 600 bytes.
        std::size_t seg = len;
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
          if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
            int v;
            std::memcpy(&v, CMSG_DATA(c), sizeof v);
            if (v > 0) seg = static_cast<std::size_t>(v);
          }
        }
        asio::ip::udp::endpoint from;
        // Checked before the copy, as the endpoint has room for nothing larger than an IPv6
        // address.
        if (h.msg_namelen > sizeof(sockaddr_in6)) continue;
        std::memcpy(from.data(), &addrs[i], h.msg_namelen);
        from.resize(h.msg_namelen);
        const std::uint8_t* p = bufs.data() + static_cast<std::size_t>(i) * buf_size;
        for (std::size_t off = 0; off < len; off += seg) {
          // Entries point into bufs, which the next round overwrites, so the receiver must copy
          // whatever it keeps beyond its call.
          batch.push_back({{p + off, std::min(seg, len - off)}, from});
        }
      }
      receiver(*self, batch);
      // A partly filled batch means the queue was drained, which saves a call that would find
      // nothing.
      if (static_cast<std::size_t>(n) < k_recv_batch) break;
    }
  }
}

// The data is a run of datagrams of segment bytes each, the last possibly shorter. A segment of 0,
// or one larger than the data, sends it all as one datagram.
void UdpTransport::send(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data, std::size_t segment) {
  if (data.empty()) return;
  if (segment == 0 || segment > data.size()) segment = data.size();
  if (data.size() > segment && gso_.load(std::memory_order_relaxed)) {
    // A segment of 1200 gives 54 per call, 64800 bytes; one of 500 would give 130 and is held to
    // 64.
    std::size_t per = std::min(k_gso_max_segments, std::max<std::size_t>(1, k_gso_max_bytes / segment));
    while (!data.empty()) {
      std::size_t take = std::min(data.size(), per * segment);
      if (!send_gso(to, data.first(take), segment)) {
        // Continues from the refused part; parts already sent are not repeated.
        send_mmsg(to, data, segment);
        return;
      }
      data = data.subspan(take);
    }
    return;
  }
  send_mmsg(to, data, segment);
}

// True means the part is dealt with, whether sent or dropped; false asks the caller to send it
// another way.
bool UdpTransport::send_gso(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data,
                            std::size_t segment) {
  iovec iov{const_cast<std::uint8_t*>(data.data()), data.size()};
  msghdr h{};
  h.msg_name = const_cast<sockaddr*>(to.data());
  h.msg_namelen = static_cast<socklen_t>(to.size());
  h.msg_iov = &iov;
  h.msg_iovlen = 1;
  alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(std::uint16_t))] = {};
  // A single datagram needs no segment size, so the last part may go out as a plain send.
  if (data.size() > segment) {
    h.msg_control = ctrl;
    h.msg_controllen = sizeof ctrl;
    cmsghdr* c = CMSG_FIRSTHDR(&h);
    c->cmsg_level = SOL_UDP;
    c->cmsg_type = UDP_SEGMENT;
    c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
    auto seg16 = static_cast<std::uint16_t>(segment);
    std::memcpy(CMSG_DATA(c), &seg16, sizeof seg16);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::sendmsg(fd_, &h, MSG_DONTWAIT) >= 0) return true;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // One short wait and one retry; a second refusal drops the part.
      if (attempt == 0 && wait_writable(fd_)) continue;
      return true;  // dropped: loss recovery resends
    }
    if (errno == EIO || errno == EINVAL || errno == EOPNOTSUPP) {
      // The device cannot segment: fall back for good.
      gso_ = false;
      return false;
    }
    return true;
  }
  return true;
}

void UdpTransport::send_mmsg(const asio::ip::udp::endpoint& to, std::span<const std::uint8_t> data,
                             std::size_t segment) {
  std::array<mmsghdr, k_gso_max_segments> msgs;
  std::array<iovec, k_gso_max_segments> iovs;
  while (!data.empty()) {
    std::size_t n = 0;
    while (n < msgs.size() && !data.empty()) {
      std::size_t len = std::min(segment, data.size());
      iovs[n] = {const_cast<std::uint8_t*>(data.data()), len};
      msgs[n] = {};
      msgs[n].msg_hdr.msg_name = const_cast<sockaddr*>(to.data());
      msgs[n].msg_hdr.msg_namelen = static_cast<socklen_t>(to.size());
      msgs[n].msg_hdr.msg_iov = &iovs[n];
      msgs[n].msg_hdr.msg_iovlen = 1;
      data = data.subspan(len);
      ++n;
    }
    std::size_t done = 0;
    int waits = 0;
    while (done < n) {
      int r = ::sendmmsg(fd_, msgs.data() + done, static_cast<unsigned>(n - done), MSG_DONTWAIT);
      if (r > 0) {
        // The kernel may accept only some of the messages, so the next call resumes after them.
        done += static_cast<std::size_t>(r);
        continue;
      }
      // Allows one wait per batch of up to 64; the counter moves only when the socket was full.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waits++ < 1 && wait_writable(fd_)) continue;
      break;  // dropped like lost packets
    }
  }
}

}  // namespace zavc::p2p::detail
