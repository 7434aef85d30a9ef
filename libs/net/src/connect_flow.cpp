// The viewer's connect flow.
#include "zavc/net/connect_flow.hpp"

#include <algorithm>

#include "zavc/core/log.hpp"
#include "zavc/net/pairing_viewer.hpp"

namespace zavc::net::pairing {

namespace {

// Turns what the user typed (an ID, a host key or an address) into a session grant.
// request_access() picks the way by the kind of target; an ID may go over the local network, the
// server or the fallback search, depending on the mode and on what is reachable. Every way ends in
// a pairing exchange, and a grant is passed through pinned() before it leaves request_access().
// ConnectNode carries the endpoint, pairing client, pins and searches, which connect_node() fills
// from a running node.
constexpr const char* k_log = "zavc_net::pairing";

void status(const ConnectRequest& req, const std::string& text) {
  if (req.on_status) req.on_status(text);
}

// `expected` stays empty when the user gave a key or an address, as there is no ID to hold the
// host to.
DirectRequest direct_request(const ConnectNode& node, const ConnectRequest& req, p2p::EndpointAddr host,
                             std::optional<sign::DeviceId> expected, proto::DiscoveryMode mode) {
  DirectRequest d;
  d.host = std::move(host);
  d.expected_id = expected;
  d.discovery = mode;
  d.display_name = req.display_name;
  d.requested_mode = req.requested_mode;
  d.on_code = req.on_code;
  d.timeouts = node.direct;
  return d;
}

// Errors pass through unchanged, as does everything on a node without pins; otherwise the result
// of pinning replaces the grant.
Result<proto::SessionGrant> pinned(ConnectNode& node, Result<proto::SessionGrant> r) {
  if (!r || !node.pins) return r;
  return pin_host_key(*node.pins, std::move(*r));
}

// "Локальная сеть" and "По IP" promise that nothing goes through the
// server: the session's address keeps no relay entry, and the addresses
// pairing reached the host at come first, as they are known to work (a
// host behind a forwarded port names only its own).
Result<proto::SessionGrant> off_the_server(Result<proto::SessionGrant> r, const p2p::EndpointAddr& reached) {
  if (!r) return r;
  auto& addr = r->host_addr;
  addr.clear_relay_url();
  std::vector<std::string> direct;
  for (const auto& d : reached.direct) direct.push_back(socket_text(d));
  for (const auto& d : addr.direct_addrs()) {
    // Keeps each address once, in first-seen order: reached at [A], with a grant naming [B, A, B],
    // gives [A, B].
    if (std::find(direct.begin(), direct.end(), d) == direct.end()) direct.push_back(d);
  }
  addr.clear_direct_addrs();
  for (auto& d : direct) addr.add_direct_addrs(std::move(d));
  return r;
}

// Without a local-network search the result is the key with no addresses, which addr_by_key()
// takes as the sign to try the DHT.
p2p::EndpointAddr lan_addr_of(const ConnectNode& node, const Key32& key) {
  if (node.lan && node.lan->find_peer) return node.lan->find_peer(key);
  return p2p::EndpointAddr{key, std::nullopt, {}};
}

// A host known only by its key: its local-network addresses, else those it
// published in the DHT, else the key alone.
core::Task<p2p::EndpointAddr> addr_by_key(const ConnectNode& node, const Key32& key) {
  auto to = lan_addr_of(node, key);
  if (to.direct.empty() && node.dht_lookup) to.direct = co_await node.dht_lookup(key, node.dht_wait);
  co_return to;
}

// Fallback and Lan stick to their one way and report its error. Auto tries the local network, then
// the server, then the search without a server, and moves on only when the failure leaves the
// question to the host open.
core::Task<Result<proto::SessionGrant>> by_id(ConnectNode& node, const ConnectRequest& req, sign::DeviceId id) {
  auto& client = *node.client;
  switch (req.mode) {
    case ConnectMode::DirectIp:
      co_return fail("в режиме «По IP» введите адрес, например 192.168.1.20 или host:7844");
    case ConnectMode::Fallback:
      co_return pinned(node, co_await find_known_without_server(node, req, id));
    case ConnectMode::Lan: {
      if (!node.lan) co_return fail("поиск в локальной сети выключен");
      status(req, "ищу в локальной сети…");
      auto hit = co_await node.lan->wait_for_id(id, node.lan_wait_only);
      if (!hit) co_return fail("в локальной сети " + sign::device_id::fmt(id) + " не найден");
      auto r = co_await pair_direct(node.endpoint, client,
                                    direct_request(node, req, hit->addr, id, proto::DISCOVERY_MODE_LAN));
      // Pinning comes first, so its error passes through off_the_server() untouched.
      co_return off_the_server(pinned(node, std::move(r)), hit->addr);
    }
    case ConnectMode::Auto:
      break;
  }

  // Kept for the case where the server is not connected either: what went wrong locally tells the
  // user more than the general text.
  std::optional<Error> lan_error;
  if (node.lan) {
    if (auto hit = co_await node.lan->wait_for_id(id, node.lan_wait_auto)) {
      status(req, "найден в локальной сети — соединяюсь напрямую…");
      auto r = co_await pair_direct(node.endpoint, client,
                                    direct_request(node, req, hit->addr, id, proto::DISCOVERY_MODE_LAN));
      // Auto makes no promise about the server, so the grant keeps its relay entry here, unlike in
      // Lan mode.
      if (r) co_return pinned(node, std::move(r));
      // The host answered: asking again by the server would put the same question twice.
      if (r.error().kind<HostAnswer>()) co_return r;
      ZLOG_INFO(k_log, "локальная сеть не сработала", log::kv("error", r.error().full()));
      lan_error = std::move(r).error();
    }
  }
  if (!client.is_server_connected()) {
    // Only a host with a stored key can be found without the server, since the search goes by key
    // and not by ID.
    if (node.pins && node.pins->get(id.value())) {
      status(req, "нет связи с сервером — пробую запасной путь…");
      co_return pinned(node, co_await find_known_without_server(node, req, id));
    }
    if (lan_error) co_return fail(std::move(*lan_error));
    co_return fail("нет связи с сервером, а " + sign::device_id::fmt(id) +
                   " вам ещё не знаком. Подключитесь по IP или попросите у собеседника код запасного режима");
  }
  // Mode 3 and up go through the wake step, mode 2 straight to the request. Its result is not
  // used: the request is sent in any case.
  if (req.requested_mode > 2) {
    co_await wake_if_asleep(client, id, req.display_name, req.requested_mode, req.on_status, node.server);
  }
  status(req, "запрос через сервер…");
  auto r = co_await pair_via_server(client, id, req.display_name, req.requested_mode, req.on_code, node.server);
  // Covers a session lost after the check above. Other errors, such as a refusal, are returned as
  // they are, so a "no" is not followed by a second try on another path.
  if (!r && r.error().is(ServerFault::Unavailable)) {
    status(req, "сервер недоступен — пробую запасной путь…");
    co_return pinned(node, co_await find_known_without_server(node, req, id));
  }
  co_return pinned(node, std::move(r));
}

}  // namespace

// Looks up the stored key for the ID and pairs directly with whoever holds it, still expecting
// that ID. The grant comes back unpinned; by_id() does the pinning.
core::Task<Result<proto::SessionGrant>> find_known_without_server(ConnectNode& node, const ConnectRequest& req,
                                                                  sign::DeviceId id) {
  std::optional<Key32> key;
  if (node.pins) key = node.pins->get(id.value());
  if (!key) {
    co_return fail(sign::device_id::fmt(id) +
                   " вам ещё не знаком — без сервера подключиться можно по IP или по коду запасного режима");
  }
  status(req, "ищу знакомый компьютер без сервера (локальная сеть, DHT)…");
  // A stored key that is not a valid public key fails here, before time is spent on the searches.
  if (auto k = sign::crypto::parse_public_key(*key); !k) co_return fail(std::move(k).error());
  auto to = co_await addr_by_key(node, *key);
  co_return co_await pair_direct(node.endpoint, *node.client,
                                 direct_request(node, req, std::move(to), id, proto::DISCOVERY_MODE_FALLBACK));
}

namespace {

// The discovery is taken by value, which keeps it alive until the wait ends.
core::Task<std::optional<LanHit>> lan_wait(std::shared_ptr<lan::LanDiscovery> lan, sign::DeviceId id,
                                           core::Duration limit) {
  auto peer = co_await lan::wait_for_id(std::move(lan), id, limit);
  if (!peer) co_return std::nullopt;
  co_return LanHit{id, p2p::EndpointAddr{peer->key, std::nullopt, peer->addrs}};
}

// A DHT that is already gone gives the same empty list as a search that found nothing. While a
// lookup runs, the locked pointer keeps it alive.
core::Task<std::vector<p2p::UdpAddr>> dht_lookup(std::weak_ptr<dht::Dht> weak, Key32 key, core::Duration limit) {
  auto d = weak.lock();
  if (!d) co_return std::vector<p2p::UdpAddr>{};
  co_return co_await d->lookup(key, limit);
}

}  // namespace

// Services the node runs without stay empty in the result, and the flow tests for that before
// using them. Time limits keep ConnectNode's defaults.
ConnectNode connect_node(const NetNode& node) {
  ConnectNode c;
  c.endpoint = node.endpoint;
  c.client = node.pairing;
  c.pins = node.pins;
  if (auto lan = node.lan) {
    LanSearch s;
    s.find_peer = [lan](const Key32& key) {
      auto peer = lan::find_peer(*lan, key);
      return p2p::EndpointAddr{key, std::nullopt, peer ? peer->addrs : std::vector<p2p::UdpAddr>{}};
    };
    // The lambda calls a plain coroutine instead of being one: a coroutine's parameters live in
    // its frame, while a lambda's captures would be gone with the lambda.
    s.wait_for_id = [lan](sign::DeviceId id, core::Duration limit) { return lan_wait(lan, id, limit); };
    c.lan = std::move(s);
  }
  if (node.dht) {
    std::weak_ptr<dht::Dht> weak = node.dht;
    c.dht_lookup = [weak](const Key32& key, core::Duration limit) { return dht_lookup(weak, key, limit); };
  }
  return c;
}

// The request is taken by value, so the pointers into its target stay valid across the waits. The
// node is only referenced and has to outlive the call.
core::Task<Result<proto::SessionGrant>> request_access(ConnectNode& node, ConnectRequest req) {
  if (auto* key = std::get_if<Key32>(&req.target)) {
    status(req, "ищу компьютер по коду (локальная сеть, DHT)…");
    auto to = co_await addr_by_key(node, *key);
    auto r =
        co_await pair_direct(node.endpoint, *node.client,
                             direct_request(node, req, std::move(to), std::nullopt, proto::DISCOVERY_MODE_FALLBACK));
    co_return pinned(node, std::move(r));
  }
  if (auto* addr = std::get_if<target::Address>(&req.target)) {
    status(req, "узнаю ключ компьютера по адресу " + addr->text + "…");
    // The user gave no key, so the host at that address is asked for its key and QUIC address
    // first; pairing cannot begin without them.
    auto host = co_await direct::fetch_host_key(addr->text, node.fetch);
    if (!host) co_return fail(std::move(host).error());
    status(req, "соединяюсь напрямую с " + socket_text(host->quic) + "…");
    // No relay entry, so pairing itself keeps to the direct path. The address is copied into the
    // request, not moved, because off_the_server() needs it afterwards.
    p2p::EndpointAddr to{host->key, std::nullopt, {host->quic}};
    auto r = co_await pair_direct(node.endpoint, *node.client,
                                  direct_request(node, req, to, std::nullopt, proto::DISCOVERY_MODE_DIRECT_IP));
    co_return off_the_server(pinned(node, std::move(r)), to);
  }
  co_return co_await by_id(node, req, std::get<sign::DeviceId>(req.target));
}

}  // namespace zavc::net::pairing
