#include "zavc/p2p/resolver.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "zavc/core/sync.hpp"

namespace zavc::p2p {

namespace dns {

std::vector<asio::ip::udp::endpoint> getaddrinfo_lookup(const std::string& host) {
  std::vector<asio::ip::udp::endpoint> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), "0", &hints, &res) != 0) return out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_in6)) continue;
    asio::ip::udp::endpoint ep;
    std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
    ep.resize(a->ai_addrlen);
    out.push_back(ep);
  }
  freeaddrinfo(res);
  return out;
}

core::Task<std::vector<asio::ip::udp::endpoint>> system_lookup(std::string host, core::Clock& clock,
                                                               core::Duration limit, BlockingLookup lookup) {
  using List = std::vector<asio::ip::udp::endpoint>;
  auto [tx, rx] = core::Oneshot<List>::make();
  auto ex = co_await asio::this_coro::executor;
  // The blocking call cannot be cancelled: it runs on, and its answer is
  // dropped when nobody waits any more.
  auto job = [tx = std::move(tx), lookup = std::move(lookup), host]() mutable { tx.send(lookup(host)); };
  if (!core::blocking_pool_of(ex).submit(std::move(job))) co_return List{};
  auto got = co_await core::with_timeout(clock, limit, rx.recv());
  if (!got || !*got) co_return List{};
  co_return std::move(**got);
}

}  // namespace dns

SystemFirst::SystemFirst(std::shared_ptr<DnsResolver> fallback, core::Clock* clock, dns::BlockingLookup system)
    : fallback_(std::move(fallback)), clock_(clock ? clock : &core::system_clock()), system_(std::move(system)) {}

namespace {

template <class T>
core::Task<Result<std::vector<T>>> fallback_within(core::Clock& clock, core::Task<Result<std::vector<T>>> lookup) {
  auto r = co_await core::with_timeout(clock, SystemFirst::k_fallback_limit, std::move(lookup));
  if (!r) co_return fail("DNS не ответил за 5 с");
  co_return std::move(*r);
}

}  // namespace

core::Task<Result<std::vector<asio::ip::address_v4>>> SystemFirst::resolve_ipv4(std::string host) const {
  auto fallback = fallback_;  // the lookup owns its copies
  auto* clock = clock_;
  auto found = co_await dns::system_lookup(host, *clock, k_system_limit, system_);
  std::vector<asio::ip::address_v4> out;
  for (auto& ep : found) {
    if (ep.address().is_v4()) out.push_back(ep.address().to_v4());
  }
  if (!out.empty()) co_return out;
  co_return co_await fallback_within(*clock, fallback->lookup_ipv4(host));
}

core::Task<Result<std::vector<asio::ip::address_v6>>> SystemFirst::resolve_ipv6(std::string host) const {
  auto fallback = fallback_;
  auto* clock = clock_;
  auto found = co_await dns::system_lookup(host, *clock, k_system_limit, system_);
  std::vector<asio::ip::address_v6> out;
  for (auto& ep : found) {
    if (ep.address().is_v6()) out.push_back(ep.address().to_v6());
  }
  if (!out.empty()) co_return out;
  co_return co_await fallback_within(*clock, fallback->lookup_ipv6(host));
}

core::Task<Result<std::vector<TxtRecord>>> SystemFirst::resolve_txt(std::string host) const {
  auto fallback = fallback_;
  co_return co_await fallback_within(*clock_, fallback->lookup_txt(host));
}

void SystemFirst::clear_cache() const { fallback_->clear_cache(); }

SystemFirst SystemFirst::reset() const {
  fallback_->reset();
  return SystemFirst(fallback_, clock_, system_);
}

std::string SystemFirst::describe() const { return "SystemFirst { fallback: " + fallback_->describe() + " }"; }

}  // namespace zavc::p2p
