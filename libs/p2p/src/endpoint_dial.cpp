// Dialling: one attempt per path the policy allows, the relay after a head
// start for the direct paths, the first handshake winning the race.
#include <sodium.h>

#include "endpoint_impl.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/error.hpp"

namespace zavc::p2p::detail {
namespace {

constexpr const char* k_log = "zavc_p2p";
constexpr core::Duration k_relay_head_start = std::chrono::milliseconds(150);

}  // namespace

core::Task<Result<Connection>> EndpointImpl::dial_one(std::shared_ptr<Transport> t, UdpAddr to, PublicKey key,
                                                      std::string alpn, core::Duration timeout, DialHints hints) {
  std::vector<std::uint8_t> dcid(18);
  randombytes_buf(dcid.data(), dcid.size());
  auto c = std::make_shared<ConnImpl>(shared_from_this(), false, t, to);
  {
    std::lock_guard lock(mx_);
    if (closed_) co_return fail(p2p_error(P2pError::EndpointClosed));
    live_.insert(c);
  }
  asio::post(c->strand(), [c, key, alpn, timeout, dcid = std::move(dcid), hints = std::move(hints)]() mutable {
    c->start_client(key, std::move(alpn), timeout, std::move(dcid), std::move(hints));
  });
  // Abandoned (cancelled or failed) attempts close their connection.
  struct Guard {
    std::shared_ptr<ConnImpl> c;
    ~Guard() {
      if (c) c->close(0, {});
    }
  } guard{c};
  auto r = co_await c->wait_established();
  if (!r) co_return fail(std::move(r).error());
  guard.c.reset();
  co_return Connection(std::make_shared<ConnHandle>(c));
}

core::Task<Result<Connection>> EndpointImpl::connect(EndpointAddr peer, std::string alpn, core::Duration timeout,
                                                     ConnectPolicy policy) {
  if (closed_) co_return fail(p2p_error(P2pError::EndpointClosed));
  struct Target {
    std::shared_ptr<Transport> path;
    UdpAddr to;
    core::Duration delay{0};
  };
  std::vector<Target> targets;
  if (policy != ConnectPolicy::RelayOnly) {
    for (auto& a : peer.direct) {
      auto t = path_for(a);
      if (!t) continue;
      if (std::none_of(targets.begin(), targets.end(), [&](auto& x) { return x.to == a; })) targets.push_back({t, a});
    }
  }
  if (relay_ && peer.relay_url) {
    // All paths: the direct addresses get a head start, so a peer that
    // answers directly is not reached through the relay.
    core::Duration delay{0};
    if (policy == ConnectPolicy::AllPaths && !targets.empty()) delay = k_relay_head_start;
    targets.push_back({relay_, relay_->addr_for(peer.key), delay});
  }
  if (targets.empty()) {
    std::string why = policy == ConnectPolicy::RelayOnly       ? "нет relay"
                      : peer.direct.empty() && !peer.relay_url ? "нет адресов"
                                                               : "адреса недоступны";
    co_return fail(p2p_error(P2pError::NoPath, why));
  }
  ZLOG_DEBUG(k_log, "соединение с узлом", log::kv("peer", key_prefix(peer.key)), log::kv("alpn", alpn),
             log::kv("paths", targets.size()));
  // Whatever path wins, the connection may move later: to the peer's
  // direct addresses (whatever the policy), or back to the relay.
  DialHints hints{peer.direct, relay_ && peer.relay_url};
  if (targets.size() == 1) {
    co_return co_await dial_one(targets[0].path, targets[0].to, peer.key, std::move(alpn), timeout, std::move(hints));
  }

  // Several paths: the attempts race, the first handshake wins.
  struct Race {
    std::mutex m;
    std::optional<Connection> winner;
    std::optional<Error> last;
    std::size_t pending = 0;
    core::Notify done;
  };
  auto race = std::make_shared<Race>();
  race->pending = targets.size();
  auto attempt = [](std::shared_ptr<EndpointImpl> self, std::shared_ptr<Race> race, Target target, PublicKey key,
                    std::string alpn, core::Duration timeout, DialHints hints) -> core::Task<void> {
    Result<Connection> r = fail(p2p_error(P2pError::NoPath));
    if (target.delay.count() > 0) co_await self->clock_->sleep(target.delay);
    bool won;
    {
      std::lock_guard lock(race->m);
      won = race->winner.has_value();
    }
    if (!won) {
      r = co_await self->dial_one(target.path, target.to, key, std::move(alpn), timeout - target.delay,
                                  std::move(hints));
    }
    std::lock_guard lock(race->m);
    if (r && !race->winner) {
      race->winner = std::move(*r);
    } else if (r) {
      r->close(0, {});
    } else if (!won) {
      race->last = std::move(r).error();
    }
    --race->pending;
    race->done.notify_one();
  };
  // The attempts still running when the race is decided are cancelled (an
  // abandoned dial closes its connection) and awaited before the result.
  core::TaskGroup attempts;
  for (auto& t : targets) attempts.spawn(ex_, attempt(shared_from_this(), race, t, peer.key, alpn, timeout, hints));
  std::optional<Result<Connection>> result;
  while (!result) {
    co_await race->done.wait();
    std::lock_guard lock(race->m);
    if (race->winner) {
      result.emplace(std::move(*race->winner));  // stays set: later winners close theirs
    } else if (race->pending == 0) {
      result.emplace(fail(race->last ? *race->last : p2p_error(P2pError::NoPath)));
    }
  }
  attempts.cancel();
  co_await attempts.wait();
  co_return std::move(*result);
}

}  // namespace zavc::p2p::detail
