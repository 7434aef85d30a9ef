// The endpoint's name resolver: the operating system first, a DNS resolver
// of our own (c-ares) as the fallback; TXT records only from the fallback.
#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::p2p {

using TxtRecord = std::vector<std::vector<std::uint8_t>>;  // the strings of one record

// A DNS resolver as the endpoint uses it: the fallback's operations.
class DnsResolver {
 public:
  virtual ~DnsResolver() = default;
  virtual core::Task<Result<std::vector<asio::ip::address_v4>>> lookup_ipv4(std::string host) = 0;
  virtual core::Task<Result<std::vector<asio::ip::address_v6>>> lookup_ipv6(std::string host) = 0;
  virtual core::Task<Result<std::vector<TxtRecord>>> lookup_txt(std::string host) = 0;
  virtual void clear_cache() = 0;
  // Puts a fresh inner resolver in place; lookups under way are restarted.
  virtual void reset() = 0;
  virtual std::string describe() const = 0;
};

// The standard resolver: c-ares with the system's DNS configuration and a
// small cache. Shared: copies of the pointer use one cache.
std::shared_ptr<DnsResolver> make_standard_resolver();

namespace dns {
// A blocking lookup of socket addresses (getaddrinfo with port 0).
using BlockingLookup = std::function<std::vector<asio::ip::udp::endpoint>(const std::string& host)>;
std::vector<asio::ip::udp::endpoint> getaddrinfo_lookup(const std::string& host);

// Asks the system on the blocking pool and waits at most `limit`; a failure
// or a late answer gives an empty list (the late answer is ignored).
core::Task<std::vector<asio::ip::udp::endpoint>> system_lookup(std::string host, core::Clock& clock,
                                                               core::Duration limit, BlockingLookup lookup);
}  // namespace dns

// The resolver the node plugs into its endpoint.
class SystemFirst {
 public:
  static constexpr core::Duration k_system_limit = std::chrono::seconds(4);
  static constexpr core::Duration k_fallback_limit = std::chrono::seconds(5);

  explicit SystemFirst(std::shared_ptr<DnsResolver> fallback, core::Clock* clock = nullptr,
                       dns::BlockingLookup system = dns::getaddrinfo_lookup);

  core::Task<Result<std::vector<asio::ip::address_v4>>> resolve_ipv4(std::string host) const;
  core::Task<Result<std::vector<asio::ip::address_v6>>> resolve_ipv6(std::string host) const;
  core::Task<Result<std::vector<TxtRecord>>> resolve_txt(std::string host) const;
  void clear_cache() const;
  // Resets the fallback and returns a new resolver around the same one.
  SystemFirst reset() const;
  std::string describe() const;
  const std::shared_ptr<DnsResolver>& fallback() const { return fallback_; }

 private:
  std::shared_ptr<DnsResolver> fallback_;
  core::Clock* clock_;
  dns::BlockingLookup system_;
};

}  // namespace zavc::p2p
