// Network node start-up.
#include "zavc/net/client.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "zavc/core/log.hpp"
#include "zavc/net/direct.hpp"
#include "zavc/net/pairing_direct.hpp"
#include "zavc/net/pairing_host.hpp"
#include "zavc/net/route.hpp"
#include "zavc/net/server_loop.hpp"
#include "zavc/p2p/resolver.hpp"
#include "zavc/p2p/route.hpp"
#include "util.hpp"

namespace zavc::net {

namespace {

// Puts together a running network node and takes it down again. start() checks the configuration,
// binds the endpoint, starts the optional local-network, DHT and direct-IP services, builds the
// client and pairing, then spawns the server loop. Only bad configuration or an endpoint that
// cannot bind stops it; the other services log a warning and the node goes on without them.
// Background work runs in the node's one task group, which close() cancels and waits for. The
// relay is seen through RelayView, so the code that waits for it need not know whether a relay is
// in use.
class NoRelay final : public RelayView {
 public:
  bool connected() const override { return false; }
  bool changed() override { return false; }
  // Does not complete, as no relay will come online here; a caller has to race it with a limit or
  // another event.
  core::Task<void> wait_connected() override { return detail::wait_forever(); }
  // Answers "down" at once, so a caller that waits for a verdict is not held up when there is no
  // relay.
  core::Task<bool> wait_up_or_down() override { co_return false; }
};

// The endpoint's own home relay. Only the server loop asks whether the
// view changed.
class EndpointRelay final : public RelayView {
 public:
  // The copy into ep_ comes before the move into tracker_ because members are initialised in the
  // order they are declared. With the two fields swapped, ep_ would be copied from a moved-from
  // endpoint.
  explicit EndpointRelay(p2p::Endpoint ep) : ep_(ep), tracker_(std::move(ep)) {}
  bool connected() const override { return p2p::is_online(ep_); }
  bool changed() override { return tracker_.changed(); }
  core::Task<void> wait_connected() override {
    auto rx = ep_.watch_relay();
    while (!p2p::is_online(rx.get_and_update())) {
      // When no more changes will come, the wait parks instead of returning, because a return
      // would tell the caller that the relay is connected.
      if (!co_await rx.changed()) co_await detail::wait_forever();
    }
  }
  // Unlike wait_connected() this one also ends on bad news: false when the relay is known to be
  // down or the watch has ended. A view that is neither online nor down keeps it waiting, so it
  // needs a time limit from the caller.
  core::Task<bool> wait_up_or_down() override {
    auto rx = ep_.watch_relay();
    for (;;) {
      const auto view = rx.get_and_update();
      if (p2p::is_online(view)) co_return true;
      if (p2p::is_down(view)) co_return false;
      if (!co_await rx.changed()) co_return false;
    }
  }

 private:
  p2p::Endpoint ep_;
  p2p::RelayViewTracker tracker_;
};

constexpr std::string_view k_target = "zavc_net::client";

// Translates between pairing's request and the application's handler. The hook is taken by value,
// so it stays alive while the user is being asked.
core::Task<std::optional<pairing::AccessAnswer>> ask_hook(std::shared_ptr<IncomingRequestHandler> hook,
                                                          pairing::AccessRequest r) {
  IncomingRequest q;
  // A viewer without an ID reaches the handler as 0.
  q.viewer_id = r.viewer_id ? r.viewer_id->value() : 0;
  q.viewer_key = r.viewer_key;
  q.viewer_name = std::move(r.display_name);
  q.requested_mode = r.requested_mode;
  q.check_code = std::move(r.code);
  q.direct = r.direct;
  q.known = r.known;
  auto a = co_await hook->ask(std::move(q));
  // "Unanswered" counts only for a refusal: admit=true with unanswered=true gives false,
  // admit=false with unanswered=true gives true.
  co_return pairing::AccessAnswer{a.admit, a.control, a.clipboard, a.files, !a.admit && a.unanswered};
}

// Where this host can be reached at the moment of the call. A closed endpoint gives an empty
// address, not an error.
proto::HostAddr host_addr_of(const p2p::Endpoint& endpoint) {
  proto::HostAddr a;
  if (endpoint.is_closed()) return a;
  auto own = endpoint.addr();
  if (own.relay_url) a.set_relay_url(*own.relay_url);
  for (const auto& d : own.direct) a.add_direct_addrs(pairing::socket_text(d));
  return a;
}

// Copies of the packets that arrive, for a test's third party, over a
// socket of their own; a copy that cannot go is lost like any UDP packet.
class DirectTap {
 public:
  // The socket takes the family of the destination, so an IPv6 target gets an IPv6 socket. Gives
  // null when the socket cannot be opened, which the caller has to check.
  static std::shared_ptr<const DirectTap> open(const p2p::UdpAddr& to) {
    const int fd = ::socket(to.protocol().family(), SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    return std::shared_ptr<const DirectTap>(new DirectTap(fd, to));
  }
  ~DirectTap() { ::close(fd_); }
  // The destructor closes the descriptor, so a second owner would close it twice; sharing goes
  // through the shared_ptr from open().
  DirectTap(const DirectTap&) = delete;
  DirectTap& operator=(const DirectTap&) = delete;

  // Lays out one copy as the sender's address in 16 bytes, its port in 2, and the packet itself
  // from k_tap_head on. The head lets the receiver tell who sent the original, since the copy
  // arrives from this socket.
  void copy(const p2p::RxDatagram& d) const {
    std::vector<std::uint8_t> out(client::k_tap_head + d.data.size());
    const auto ip = d.from.address();
    // IPv4 senders are written in the v4-mapped IPv6 form, so the address field has one size for
    // both families.
    const auto v6 = ip.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, ip.to_v4()) : ip.to_v6();
    const auto bytes = v6.to_bytes();
    std::copy(bytes.begin(), bytes.end(), out.begin());
    // High byte first: port 8080 is 0x1F90 and goes out as 0x1F, 0x90.
    out[16] = static_cast<std::uint8_t>(d.from.port() >> 8);
    out[17] = static_cast<std::uint8_t>(d.from.port() & 0xff);
    std::copy(d.data.begin(), d.data.end(), out.begin() + client::k_tap_head);
    (void)::sendto(fd_, out.data(), out.size(), MSG_DONTWAIT, to_.data(), static_cast<socklen_t>(to_.size()));
  }

 private:
  DirectTap(int fd, const p2p::UdpAddr& to) : fd_(fd), to_(to) {}
  int fd_;
  p2p::UdpAddr to_;
};

// The endpoint's switches for what the test hooks ask of the direct paths;
// none when they ask nothing.
std::shared_ptr<p2p::PathSwitches> test_switches(const NodeConfig& config) {
  if (!config.block_direct && config.drop_direct_from.empty() && !config.tap_direct) return nullptr;
  auto sw = std::make_shared<p2p::PathSwitches>();
  sw->block_direct = config.block_direct;
  // With only block_direct set there is nothing to look at per packet, so direct_in stays unset.
  if (config.drop_direct_from.empty() && !config.tap_direct) return sw;
  auto tap = config.tap_direct ? DirectTap::open(*config.tap_direct) : nullptr;
  if (config.tap_direct && !tap) ZLOG_WARN(k_target, "копии пакетов не пойдут: сокет не открылся");
  // The filter returns false for a sender port on the drop list. The copy is made before that
  // test, so dropped packets are copied too. When the tap's socket did not open, tap is null and
  // the drop list still works.
  sw->direct_in = [tap = std::move(tap), drop = config.drop_direct_from](const p2p::RxDatagram& d) {
    if (tap) tap->copy(d);
    return std::find(drop.begin(), drop.end(), d.from.port()) == drop.end();
  };
  return sw;
}

}  // namespace

std::shared_ptr<RelayView> no_relay_view() { return std::make_shared<NoRelay>(); }
std::shared_ptr<RelayView> endpoint_relay_view(p2p::Endpoint endpoint) {
  return std::make_shared<EndpointRelay>(std::move(endpoint));
}

namespace client {

// Overwrites all four settings, including a tap the configuration already had. An address that
// does not parse leaves the tap off with a warning.
void take_test_hooks(NodeConfig& config, const core::TestHooks& hooks) {
  config.no_relay = hooks.no_relay;
  config.block_direct = hooks.block_direct;
  config.drop_direct_from = hooks.drop_direct_from;
  config.tap_direct.reset();
  if (hooks.tap_direct) {
    config.tap_direct = route::parse_socket_addr(*hooks.tap_direct);
    if (!config.tap_direct) ZLOG_WARN(k_target, "адрес копий пакетов не разобран", log::kv("addr", *hooks.tap_direct));
  }
}

// Sets the text the node announces locally: "zl1 123456789" for ID 123456789, plain "zl1" without
// one. A text over the limit is not sent, and the previous value stays in place.
void set_discovery_user_data(core::Watch<std::string>& data, std::optional<sign::DeviceId> id) {
  std::string text = id ? fmt::format("zl1 {}", id->value()) : std::string("zl1");
  if (text.size() > 245) {
    ZLOG_WARN(k_target, "данные для локальной сети слишком длинные", log::kv("len", text.size()));
    return;
  }
  data.send(std::move(text));
}

// Resets the resolver when the machine's own addresses really differ from the last list; a wake-up
// with an equal list is skipped. The comparison minds order, so [A, B] turning into [B, A] counts
// as a change. Ends when the watch gives no more changes.
core::Task<void> reset_resolver_on_change(std::shared_ptr<const p2p::SystemFirst> resolver,
                                          core::Watch<std::vector<p2p::UdpAddr>>::Receiver addresses,
                                          std::vector<p2p::UdpAddr> seen) {
  while (co_await addresses.changed()) {
    auto now = addresses.get_and_update();
    if (now == seen) continue;
    seen = std::move(now);
    (void)resolver->reset();
  }
}

// Builds the pairing side and hooks it to the client's pushes. It needs a device key, which
// start() has checked, and must run before the server loop so that the handlers are in place when
// the first push comes.
std::shared_ptr<pairing::PairingClient> make_pairing(const NodeConfig& config, core::Clock& clock,
                                                     p2p::Endpoint endpoint, NetClient& client) {
  pairing::ClientConfig pc;
  pc.app_version = config.app_version;
  if (auto k = sign::crypto::parse_public_key(config.server.key)) pc.server_key = *k;
  pc.clock = &clock;
  pc.gate = config.gate;
  pc.known_viewer = config.known_viewer;
  auto p = std::make_shared<pairing::PairingClient>(sign::DeviceKey::from_seed(config.device_key->seed()), pc);
  if (auto hook = config.request_handler) {
    p->set_request_handler([hook](pairing::AccessRequest r) { return ask_hook(hook, std::move(r)); });
  }
  // The addresses are read anew on each call, so a host that changed networks names its current
  // ones.
  p->set_own_addr([endpoint] { return host_addr_of(endpoint); });
  // The handlers stored in the client hold pairing weakly and so do not keep it alive; once it is
  // gone they do nothing.
  std::weak_ptr<pairing::PairingClient> weak = p;
  // Both message handlers spawn their work in the client's task group and return, so whoever
  // delivers the push does not wait for the pairing step to finish.
  auto on_m1 = [weak](std::shared_ptr<NetClient> c, proto::Forwarded f) {
    if (auto p = weak.lock())
      c->tasks().spawn(c->executor(), pairing::on_forwarded_m1(p, std::move(*f.mutable_connect_intent())));
  };
  auto on_m3 = [weak](std::shared_ptr<NetClient> c, proto::Forwarded f) {
    if (auto p = weak.lock())
      c->tasks().spawn(c->executor(), pairing::on_forwarded_m3(p, std::move(*f.mutable_reveal())));
  };
  client.set_forwarded_handlers(on_m1, on_m3);
  client.set_withdraw_handler([weak](const proto::Forwarded& f) {
    if (auto p = weak.lock()) (void)pairing::host_withdraw(*p, f.withdraw());
  });
  // Gives false when pairing is gone or did not take the message.
  client.set_answer_handler([weak](const proto::Forwarded& f) {
    auto p = weak.lock();
    return p && p->deliver_forwarded(f);
  });
  return p;
}

// The configuration is checked before anything is opened, so an early failure leaves nothing to
// clean up. Later steps depend on order: the endpoint first, as the services announce its key and
// addresses, and the server loop last, as it takes the finished client and pairing.
core::Task<Result<NetNode>> start(NodeConfig config) {
  auto ex = co_await asio::this_coro::executor;
  core::Clock& clock = config.clock ? *config.clock : core::system_clock();
  if (!config.device_key) co_return fail("нет ключа устройства");
  ZAVC_CO_TRY(sign::crypto::parse_public_key(config.server.key));
  if (!detail::url_parses(config.server.base_url))
    co_return fail(fmt::format("адрес сервера не разбирается: {}", config.server.base_url));
  std::string relay_url = config.server.base_url;

  p2p::EndpointConfig ec;
  std::memcpy(ec.secret.seed.data(), config.device_key->seed().data(), 32);
  ec.alpns = config.session_alpns;
  ec.alpns.push_back("zavc/pair/1");
  if (!config.no_relay) ec.relay_url = relay_url;
  ec.relay.extra_ca_pem = config.server.ca_pem;
  // The relay's host name: the system's resolver first, our own DNS
  // resolver when the system gives nothing in time.
  auto resolver = config.resolver
                      ? config.resolver
                      : std::make_shared<const p2p::SystemFirst>(p2p::make_standard_resolver(), config.clock);
  ec.relay.resolver = resolver;
  ec.clock = config.clock;
  ec.watch_addresses = config.watch_addresses;
  ec.switches = test_switches(config);
  std::optional<p2p::UdpAddr> bind = config.bind_addr;
  // An explicit bind address wins over the direct-IP port. With only the port set to 7844, the
  // endpoint asks for UDP 7844 on every IPv4 interface.
  if (!bind && config.direct_ip_port) bind = p2p::UdpAddr(asio::ip::address_v4::any(), *config.direct_ip_port);
  const auto direct_ip =
      config.bind_addr ? config.bind_addr->address() : asio::ip::address(asio::ip::address_v4::any());
  // A free port of the system's choosing. The direct-IP service then listens
  // on TCP with its number, which another program may hold: a few more
  // tries find a pair that is free on both.
  auto bind_any = [&]() {
    auto made = p2p::Endpoint::bind(ex, ec);
    // The first bind and up to 15 more make 16 at most, and the last one is kept without a check.
    // Without a direct-IP port, or with 0, no TCP twin is looked for and the first bind stands.
    for (int tries = 1; made && config.direct_ip_port.value_or(0) != 0 && tries < 16; ++tries) {
      const auto port = made->port_v4();
      if (!port || direct::tcp_port_free(direct_ip, *port)) break;
      made->close();
      made = p2p::Endpoint::bind(ex, ec);
    }
    return made;
  };

  Result<p2p::Endpoint> ep = fail("");
  if (bind) {
    // Changes go into a copy, so that the fallback below still binds with the untouched settings.
    // The other family is reset: a given address means listening on that address alone.
    auto with = ec;
    if (bind->address().is_v4()) {
      with.bind_v4 = *bind;
      with.bind_v6.reset();
    } else {
      with.bind_v6 = *bind;
      with.bind_v4.reset();
    }
    ep = p2p::Endpoint::bind(ex, with);
    if (!ep) {
      ZLOG_WARN(k_target, "порт занят — беру любой свободный", log::kv("error", ep.error().full()),
                log::kv("addr", fmt::format("{}:{}", bind->address().to_string(), bind->port())));
      // A wanted port that cannot be had is no reason to stop: the node takes another, and only a
      // failure here as well ends start().
      ep = bind_any();
    }
  } else {
    ep = bind_any();
  }
  if (!ep) co_return std::unexpected(std::move(ep).error());
  auto endpoint = std::move(*ep);

  NetNode node;
  node.endpoint = endpoint;
  node.discovery_data = core::make_watch<std::string>("zl1");
  if (config.watch_addresses) {
    auto addresses = endpoint.watch_local_addresses();
    // Takes the current list as already seen before the task starts, so the resolver is reset for
    // later changes and not for the addresses the node began with.
    auto seen = addresses.get_and_update();
    node.tasks->spawn(ex, reset_resolver_on_change(resolver, std::move(addresses), std::move(seen)));
  }
  node.pins = std::make_shared<KeyPins>(config.known_hosts_path);
  // The pins are needed by every caller at once, so they are read before
  // the waits below rather than after them.
  node.pins->load();

  if (config.lan) {
    auto opts = config.lan_options;
    if (!opts.clock) opts.clock = config.clock;
    auto data = node.discovery_data;
    // Called for each announcement rather than once: it reads the key's addresses and the shared
    // text live, so a newly registered ID needs no restart of the service.
    auto source = [endpoint, data]() {
      return p2p::mdns::Announcement{endpoint.key(), endpoint.local_addresses(), data->get()};
    };
    auto lan = co_await lan::start(ex, *node.tasks, endpoint.key(), config.lan_advertise, source, opts);
    if (!lan) {
      ZLOG_WARN(k_target, "поиск в локальной сети недоступен", log::kv("error", lan.error().full()));
    } else {
      node.lan = std::move(*lan);
    }
  }
  set_discovery_user_data(*node.discovery_data, std::nullopt);

  if (config.dht) {
    auto opts = config.dht_options;
    if (!opts.clock) opts.clock = config.clock;
    auto d = co_await dht::Dht::start(ex, *node.tasks, config.device_key, opts);
    if (!d) {
      ZLOG_WARN(k_target, "DHT недоступен — запасной режим только в локальной сети",
                log::kv("error", d.error().full()));
    } else {
      node.dht = std::move(*d);
      node.tasks->spawn(ex, dht::publish_addresses(node.dht, endpoint.watch_local_addresses()));
    }
  }

  if (config.direct_ip_port) {
    // 0 stands for an endpoint without an IPv4 port, as when it was bound to an IPv6 address.
    auto quic_port = endpoint.port_v4().value_or(0);
    auto d = co_await direct::start(*node.tasks, direct_ip, *config.direct_ip_port, endpoint.key(), quic_port, clock);
    if (!d) {
      ZLOG_WARN(k_target, "приём по IP не включился", log::kv("error", d.error().full()));
    } else {
      node.direct_ip_addr = *d;
    }
  }

  // A view given in the configuration comes first, even with no_relay set; next the one that is
  // never connected, and only then the endpoint's own.
  auto relay = config.relay ? config.relay : config.no_relay ? no_relay_view() : endpoint_relay_view(endpoint);
  if (!config.no_relay && config.relay_wait > core::Duration::zero()) {
    // A relay known to be down ends the wait: the server's own port may
    // answer meanwhile.
    if (!relay->connected()) {
      auto up = co_await core::with_timeout(clock, config.relay_wait, relay->wait_up_or_down());
      // Two ways to fail: no outer value means the time ran out, an inner false means the relay is
      // down. Neither stops the start.
      if (!up || !*up) ZLOG_WARN(k_target, "relay пока недоступен — продолжаю, прямые пути могут сработать");
    }
  }

  node.client = std::make_shared<NetClient>(ex, config.device_key, endpoint, config.request_handler, clock, node.tasks);
  node.pairing = make_pairing(config, clock, endpoint, *node.client);
  node.retry_now = std::make_shared<core::Notify>();
  // The loop gets the sending half and start() waits on the other one below.
  auto [first_tx, first_rx] = core::Oneshot<bool>::make();
  LoopContext ctx;
  ctx.server = config.server;
  if (!config.no_relay) ctx.relay_url = relay_url;
  ctx.platform = config.platform;
  ctx.app_version = config.app_version;
  ctx.client = node.client;
  ctx.pairing = node.pairing;
  ctx.status = node.status;
  ctx.retry_now = node.retry_now;
  ctx.first_attempt_done = std::move(first_tx);
  ctx.discovery_data = node.discovery_data;
  ctx.relay = relay;
  ctx.timings = config.timings;
  ctx.watch_addresses = config.watch_addresses;
  node.tasks->spawn(ex, server_loop(std::move(ctx)));
  // The outcome is not looked at: success, failure and timeout all give the caller a working node,
  // while the loop goes on in the background.
  co_await core::with_timeout(clock, config.first_attempt_wait, first_rx.recv());
  // Announces after the wait, so an ID that the loop put into the shared text by then goes out at
  // once.
  if (node.lan) node.lan->service->announce_now();
  co_return node;
}

// The endpoint closes first, while its tasks can still run; then the group is cancelled and waited
// for. The local copy keeps the group alive through both waits, whatever happens to the node's own
// pointer.
core::Task<void> close(NetNode& node) {
  auto tasks = node.tasks;
  co_await node.endpoint.close_and_wait();
  tasks->cancel();
  co_await tasks->wait();
}

}  // namespace client
}  // namespace zavc::net
