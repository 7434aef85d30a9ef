// Shared pieces of the loopback tests: endpoints on 127.0.0.1 and a
// runtime to drive them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/p2p/testing/loopback.hpp"

namespace zavc::p2p::testing {

using namespace std::chrono_literals;
using core::Task;

#define CO_TRY(expr)                                   \
  do {                                                 \
    auto&& co_try_r_ = (expr);                         \
    if (!co_try_r_) co_return fail(co_try_r_.error()); \
  } while (0)

inline const std::string k_session = "zavc/session/1";
inline const std::string k_pair = "zavc/pair/1";

// Arbitrary bytes, the same for the same seed (a shorter run is a prefix of a
// longer one). Eight bytes per step of a plain splitmix64: the sanitizer build
// is unoptimised, and a library generator called per byte took seconds for
// the hundred-megabyte transfers.
inline std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  std::uint64_t state = seed;
  std::uint8_t* p = v.data();
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    std::memcpy(p + i, &z, std::min<std::size_t>(8, n - i));
  }
  return v;
}

struct Pair {
  Result<Connection> client, server;
};

inline Task<Pair> connect_pair(Endpoint server, Endpoint client, EndpointAddr to, std::string alpn) {
  using namespace asio::experimental::awaitable_operators;
  auto [s, c] = co_await (accept_one(server) && client.connect(to, alpn, 5s));
  co_return Pair{std::move(c), std::move(s)};
}

class Loopback : public ::testing::Test {
 protected:
  Loopback() : rt_(2) {}
  ~Loopback() override { rt_.shutdown(); }

  Endpoint make(std::vector<std::string> alpns, SecretKey secret = generate_secret()) {
    auto ep = Endpoint::bind(rt_.executor(), loopback_config(std::move(alpns), secret));
    EXPECT_TRUE(ep.has_value()) << ep.error().full();
    return std::move(*ep);
  }
  template <class T>
  T run(Task<T> t) {
    return core::block_on(rt_.executor(), std::move(t));
  }

  // A server taking k_session and a client connected to it.
  struct Session {
    Endpoint server, client;
    Pair p;
  };
  Session session() {
    auto server = make({k_session});
    auto client = make({});
    auto p = run(connect_pair(server, client, addr_of(server), k_session));
    return {std::move(server), std::move(client), std::move(p)};
  }

  core::Runtime rt_;
};

}  // namespace zavc::p2p::testing
