/*
 * Lists the addresses of interfaces that are up and signals when addresses or links change, using
 * a netlink socket. The signal carries no details, so a callback that needs the addresses has to
 * list them again. The read loop and the destructor's shutdown step share one State and run on its
 * strand, which keeps them from touching it at the same time.
 */
#include "addr_watch.hpp"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace zavc::p2p::detail {

std::vector<asio::ip::address> interface_addresses() {
  std::vector<asio::ip::address> out, loop;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
    asio::ip::address a;
    if (i->ifa_addr->sa_family == AF_INET) {
      asio::ip::address_v4::bytes_type b;
      std::memcpy(b.data(), &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
      a = asio::ip::address_v4(b);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      asio::ip::address_v6::bytes_type b;
      std::memcpy(b.data(), &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, 16);
      auto v6 = asio::ip::address_v6(b);
      // A link-local address is usable only together with its interface, which this list does not
      // carry.
      if (v6.is_link_local()) continue;
      a = v6;
    } else {
      continue;
    }
    (a.is_loopback() ? loop : out).push_back(a);
  }
  freeifaddrs(list);
  // Loopback addresses go last, whatever order the system listed them in.
  out.insert(out.end(), loop.begin(), loop.end());
  return out;
}

struct AddrWatch::State {
  explicit State(core::Executor ex) : desc(ex) {}
  asio::posix::stream_descriptor desc;
  std::function<void()> on_change;
  bool stopped = false;
};

std::unique_ptr<AddrWatch> AddrWatch::start(core::Executor ex, std::function<void()> on_change) {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return nullptr;
  sockaddr_nl sa{};
  sa.nl_family = AF_NETLINK;
  sa.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_LINK;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto w = std::unique_ptr<AddrWatch>(new AddrWatch());
  w->state_ = std::make_shared<State>(asio::make_strand(ex));
  w->state_->desc.assign(fd);
  w->state_->on_change = std::move(on_change);
  // The state is a parameter, so the coroutine frame keeps its own reference after this lambda is
  // gone.
  auto loop = [](std::shared_ptr<State> st) -> core::Task<void> {
    std::array<char, 8192> buf;
    for (;;) {
      auto [ec, n] = co_await st->desc.async_read_some(asio::buffer(buf), core::use_tuple);
      if (ec == asio::error::operation_aborted || st->stopped) co_return;
      // no_buffer_space means notifications were lost to a full socket queue, so it counts as a
      // change.
      if (ec && ec != asio::error::would_block && ec != asio::error::no_buffer_space) co_return;
      if (st->on_change) st->on_change();
    }
  };
  w->tasks_.spawn(w->state_->desc.get_executor(), loop(w->state_));
  return w;
}

AddrWatch::~AddrWatch() {
  // The handler's copy keeps the state alive past this object. Closing aborts a pending read;
  // stopped catches one that had already completed.
  auto st = state_;
  asio::post(st->desc.get_executor(), [st] {
    st->stopped = true;
    st->on_change = nullptr;
    asio::error_code ec;
    st->desc.close(ec);
  });
}

}  // namespace zavc::p2p::detail
