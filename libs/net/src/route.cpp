// Route to a host: relay first or race, then the session hello.
#include "zavc/net/route.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cstring>

#include "zavc/core/log.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/route.hpp"
#include "zavc/sign/crypto.hpp"
#include "util.hpp"

namespace zavc::net::route {

namespace {

// Opens a session connection to a host within a time budget. endpoint_addr() turns the granted
// address into one the endpoint can dial, and connect_with() either tries the relay alone before
// all paths or races the two. Attempts run as tasks in a group owned by connect_session() and
// report through a oneshot, so the route can stop waiting for one without waiting for it to end.
// Once connected, the route cancels the remaining attempts, sends the hello with the token and
// waits for the host's reply.
core::Task<void> run_connect(p2p::Endpoint ep, p2p::EndpointAddr addr, core::Duration limit,
                             core::Oneshot<Result<p2p::Connection>>::Sender tx) {
  tx.send(co_await ep.connect(std::move(addr), std::string(k_session_alpn), limit));
}

// "8s", or "300ms" for a wait shorter than whole seconds.
std::string wait_text(core::Duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d);
  // 8000 ms gives "8s", while 1500 ms stays "1500ms" so that no fraction is lost.
  if (ms.count() % 1000 == 0) return fmt::format("{}s", ms.count() / 1000);
  return fmt::format("{}ms", ms.count());
}

// nullopt: out of time. The connect runs in the route's `attempts`, so a
// route that has moved on never waits for an attempt to notice its
// cancellation before its own end.
core::Task<std::optional<Result<p2p::Connection>>> attempt(core::TaskGroup& attempts, p2p::Endpoint ep,
                                                           p2p::EndpointAddr addr, core::Clock& clock,
                                                           core::Duration limit) {
  auto [tx, rx] = core::Oneshot<Result<p2p::Connection>>::make();
  auto ex = co_await asio::this_coro::executor;
  // The endpoint's own limit is a little longer so that ours decides.
  attempts.spawn(ex, run_connect(std::move(ep), std::move(addr), limit + std::chrono::seconds(1), std::move(tx)));
  auto r = co_await core::with_timeout(clock, limit, rx.recv());
  if (!r) co_return std::nullopt;
  // The inner empty value means the sender went away without a result. It becomes an error, to
  // keep it apart from the nullopt that means out of time.
  if (!*r) co_return Result<p2p::Connection>(fail("попытка подключения прервалась"));
  co_return std::move(**r);
}

// Shared by both legs of a race. The mutex guards done and last; last is preset to the timeout
// error, so there is a text to report even if neither leg leaves one.
struct RaceState {
  std::mutex mutex;
  int done = 0;
  Error last;
  core::Notify all_done;
};

// The relay-only attempt while the node's relay is down: it could only run
// out of its time, so it fails at once and the other attempt has it all.
Error relay_down_error() { return Error("relay не на связи"); }

// Returns only with a connection. A failed leg records its error and then parks, because returning
// would win the race in connect_with() and cancel the leg that may still succeed.
core::Task<p2p::Connection> race_leg(core::TaskGroup& attempts, p2p::Endpoint ep, p2p::EndpointAddr addr,
                                     core::Clock& clock, core::SteadyTime deadline, std::shared_ptr<RaceState> st,
                                     bool relay_leg) {
  std::optional<Result<p2p::Connection>> r;
  if (relay_leg && !p2p::is_online(ep)) {
    r.emplace(std::unexpected(relay_down_error()));
  } else {
    auto left = deadline - clock.now();
    // The deadline may already have passed, so the remaining time is kept from going negative.
    r = co_await attempt(attempts, std::move(ep), std::move(addr), clock, std::max(left, core::Duration::zero()));
  }
  if (r && *r) co_return std::move(**r);
  bool last_one = false;
  {
    std::lock_guard lock(st->mutex);
    // An empty r is a timeout: it counts as done but leaves the stored error as it is.
    if (r) {
      if (relay_leg) {
        ZLOG_DEBUG("zavc_net::route", "через relay: не вышло", log::kv("error", r->error().full()));
      } else {
        ZLOG_DEBUG("zavc_net::route", "все пути: не вышло", log::kv("error", r->error().full()));
      }
      st->last = r->error();
    }
    // The first leg to fail makes this 1, the second makes it 2 and wakes the waiter, so a race
    // lost on both sides ends before its deadline.
    last_one = ++st->done == 2;
  }
  if (last_one) st->all_done.notify_one();
  co_await detail::wait_forever();
  co_return p2p::Connection{};
}

}  // namespace

Error connect_error(std::chrono::seconds total) { return Error(fmt::format("нет ответа за {} с", total.count())); }

Error host_not_answering_error(const Error& route_error) {
  return Error(fmt::format("хост не отвечает: {}", route_error.full()));
}

// Copies the grant's fields unchecked; endpoint_addr() does the validation.
HostAddr host_of(const proto::SessionGrant& grant) {
  HostAddr h;
  h.key = grant.host_key;
  h.relay_url = grant.host_addr.relay_url();
  h.direct.assign(grant.host_addr.direct_addrs().begin(), grant.host_addr.direct_addrs().end());
  return h;
}

// Only a bad key fails the whole address. A relay URL or direct address that does not parse is
// left out, and direct addresses keep their order with duplicates removed.
Result<p2p::EndpointAddr> endpoint_addr(const HostAddr& host) {
  ZAVC_TRY(sign::crypto::parse_public_key(host.key));
  p2p::EndpointAddr addr{host.key, std::nullopt, {}};
  if (detail::url_parses(host.relay_url)) addr.relay_url = host.relay_url;
  for (const auto& d : host.direct) {
    // Port 0 is where nobody listens. A text that does not parse is
    // skipped: the host's address is the host's business.
    auto a = parse_socket_addr(d);
    if (a && a->port() != 0 && std::find(addr.direct.begin(), addr.direct.end(), *a) == addr.direct.end()) {
      addr.direct.push_back(*a);
    }
  }
  return addr;
}

namespace {

core::Task<Result<SessionConnection>> connect_with(core::TaskGroup& attempts, p2p::Endpoint endpoint, HostAddr host,
                                                   std::array<std::uint8_t, 32> token, bool race, core::Clock& clock,
                                                   RouteTimings t) {
  using namespace asio::experimental::awaitable_operators;
  auto addr = endpoint_addr(host);
  if (!addr) co_return std::unexpected(std::move(addr).error());
  const p2p::EndpointAddr full = std::move(*addr);
  auto relay_only = p2p::relay_only_addr(full);
  // Relay first and racing make sense only when there is a relay and something besides it;
  // otherwise a single attempt uses the full address. This test also guards the dereferences of
  // relay_only below.
  bool both = relay_only && !full.direct.empty();
  auto total_s = std::chrono::duration_cast<std::chrono::seconds>(t.total);
  auto start = clock.now();

  std::optional<p2p::Connection> conn;
  std::optional<Error> route_err;
  if (!race) {
    // With the node's own relay down, the relay step is skipped and its time goes to the attempt
    // over all paths.
    if (both && !p2p::is_online(endpoint)) {
      ZLOG_DEBUG("zavc_net::route", "через relay не вышло — пробую все пути",
                 log::kv("error", relay_down_error().full()));
    } else if (both) {
      auto wait = std::min(t.total, t.relay_first);
      auto r = co_await attempt(attempts, endpoint, *relay_only, clock, wait);
      if (r && *r) {
        conn = std::move(**r);
      } else if (r) {
        ZLOG_DEBUG("zavc_net::route", "через relay не вышло — пробую все пути", log::kv("error", r->error().full()));
      } else {
        ZLOG_DEBUG("zavc_net::route", fmt::format("через relay не ответили за {} — пробую все пути", wait_text(wait)));
      }
    }
    if (!conn) {
      auto elapsed = clock.now() - start;
      // With a total of 20 s and 8 s spent on the relay, 12 s remain. If less than all_paths_min
      // remains, that minimum applies, so the route may run past t.total.
      auto left = elapsed >= t.total ? core::Duration::zero() : t.total - elapsed;
      left = std::max(left, t.all_paths_min);
      auto r = co_await attempt(attempts, endpoint, full, clock, left);
      if (r && *r) {
        conn = std::move(**r);
      } else {
        route_err = r ? r->error() : connect_error(total_s);
      }
    }
  } else {
    auto deadline = start + t.total;
    if (both) {
      auto st = std::make_shared<RaceState>();
      st->last = connect_error(total_s);
      // The operand order fixes the indexes: 0 and 1 carry a connection, while 2 (both legs
      // failed) and 3 (deadline) carry only the stored error.
      auto r = co_await (race_leg(attempts, endpoint, full, clock, deadline, st, false) ||
                         race_leg(attempts, endpoint, *relay_only, clock, deadline, st, true) || st->all_done.wait() ||
                         clock.sleep_until(deadline));
      if (r.index() == 0) {
        conn = std::move(std::get<0>(r));
      } else if (r.index() == 1) {
        conn = std::move(std::get<1>(r));
      } else {
        std::lock_guard lock(st->mutex);
        route_err = st->last;
      }
    } else {
      auto r = co_await attempt(attempts, endpoint, full, clock, t.total);
      if (r && *r) {
        conn = std::move(**r);
      } else {
        route_err = r ? r->error() : connect_error(total_s);
      }
    }
  }
  if (!conn) co_return std::unexpected(host_not_answering_error(*route_err));
  // A losing attempt would go on to its deadline and could open a second
  // connection the host then holds for a hello.
  attempts.cancel();

  // Read before the hello, so the path kind returned to the caller is the one in use at connect
  // time, not a later one.
  const p2p::PathStats reached = conn->path_stats();
  ZLOG_INFO("zavlink_poc::viewer", "сеанс: соединение с хостом", log::kv("path", p2p::path_text(reached)));
  ZAVC_CO_ASSIGN(auto bi, conn->open_bi());
  std::array<std::uint8_t, k_hello_size> hello{};
  // The magic comes first and the token directly after it.
  std::memcpy(hello.data(), k_session_magic.data(), k_session_magic.size());
  std::memcpy(hello.data() + k_session_magic.size(), token.data(), token.size());
  ZAVC_CO_TRY(co_await bi.send.write_all(hello));
  // The reply has its own limit, counted from here and not taken from t.total.
  auto read = co_await core::with_timeout(clock, t.reply, read_reply(bi.recv));
  if (!read) co_return fail("хост не ответил");
  if (!*read) co_return std::unexpected(std::move(*read).error());
  co_return SessionConnection{std::move(*conn), std::move(bi.send), std::move(bi.recv), reached.kind};
}

}  // namespace

core::Task<Result<void>> read_reply(core::RecvStream& recv) {
  std::array<std::uint8_t, k_reply_size> reply{};
  ZAVC_CO_TRY(co_await core::read_exact(recv, reply));
  // The magic is checked before the status byte, so a peer speaking something else is reported as
  // a protocol error and not as a refusal. Only status 0 accepts the session.
  if (std::memcmp(reply.data(), k_session_magic.data(), k_session_magic.size()) != 0) {
    co_return fail("хост ответил не по протоколу");
  }
  if (reply[4] != 0) co_return fail("хост не принял подключение");
  co_return Result<void>{};
}

core::Task<Result<SessionConnection>> connect_session(p2p::Endpoint endpoint, HostAddr host,
                                                      std::array<std::uint8_t, 32> token, bool race, core::Clock& clock,
                                                      RouteTimings t) {
  // The connection attempts belong to the route: cancelled and awaited when
  // it ends, also when the route itself is cancelled.
  co_return co_await core::with_task_group([&](core::TaskGroup& attempts) -> core::Task<Result<SessionConnection>> {
    // The lambda captures by reference and moves from the parameters; they stay alive because this
    // coroutine is suspended until the group has finished.
    co_return co_await connect_with(attempts, std::move(endpoint), std::move(host), token, race, clock, t);
  });
}

std::optional<p2p::UdpAddr> parse_socket_addr(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto host = text.substr(0, colon);
  auto port_text = text.substr(colon + 1);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    // An IPv6 address without brackets is ambiguous: "::1:443" could end in a port or in one more
    // group.
    return std::nullopt;
  }
  // At most five digits keeps the sum at 99999 or below, so it cannot overflow before the range
  // check.
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  asio::error_code ec;
  auto ip = asio::ip::make_address(std::string(host), ec);
  if (ec || bracketed != ip.is_v6()) return std::nullopt;
  return p2p::UdpAddr(ip, static_cast<std::uint16_t>(port));
}

}  // namespace zavc::net::route
