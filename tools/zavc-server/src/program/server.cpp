#include "server.hpp"

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <malloc.h>
#include <unistd.h>

#include <cinttypes>
#include <charconv>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>

#include "account_api.hpp"
#include "front_requests.hpp"
#include "rdv/rdv_service.hpp"
#include "update_site.hpp"
#include "zavc/core/bands.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/core/text.hpp"
#include "zavc/p2p/byte_stream.hpp"
#include "zavc/p2p/relay_server.hpp"

namespace zavc::server {
namespace {

constexpr const char* k_log = "zavc_server";

std::string host_port(const std::string& host, std::uint16_t port) {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

// ---- fault board

void FaultBoard::add(std::string service, std::string rule) {
  std::lock_guard lock(m_);
  rules_.emplace(std::move(service), std::move(rule));
  ++version_;
}

void FaultBoard::clear(std::string_view service) {
  std::lock_guard lock(m_);
  if (service.empty()) {
    rules_.clear();
  } else {
    auto [a, b] = rules_.equal_range(service);
    rules_.erase(a, b);
  }
  ++version_;
}

std::vector<std::string> FaultBoard::rules(std::string_view service) const {
  std::lock_guard lock(m_);
  std::vector<std::string> out;
  auto [a, b] = rules_.equal_range(service);
  for (auto it = a; it != b; ++it) out.push_back(it->second);
  return out;
}

std::uint64_t FaultBoard::version() const {
  std::lock_guard lock(m_);
  return version_;
}

// ---- key file

Result<p2p::SecretKey> load_or_make_key(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    auto secret = p2p::generate_secret();
    std::string text = hex::encode(secret.seed) + '\n';
    auto w = core::write_file_atomic(path, text, 0600);
    if (!w) return fail(w.error().context("не удалось записать файл ключа " + path.string()));
    return secret;
  }
  auto bytes = core::read_file(path, 4096);
  if (!bytes) return fail(bytes.error().context("не удалось прочитать файл ключа " + path.string()));
  std::string_view text = text::trim_ascii(*bytes);
  p2p::SecretKey secret;
  if (text.size() != 64) return fail("файл ключа " + path.string() + ": нужно 64 шестнадцатеричные цифры");
  if (!hex::decode_to(text, secret.seed)) {
    return fail("файл ключа " + path.string() + ": нужно 64 шестнадцатеричные цифры");
  }
  return secret;
}

// ---- the server

struct Server::Impl {
  // The QUIC sockets' event loops, one per core, each with the connections
  // its socket takes. First here, so they go last: after the endpoint and
  // every task of its connections.
  std::vector<std::unique_ptr<core::Runtime>> loops;
  core::Executor ex;
  ServerOptions options;
  p2p::SecretKey secret;
  p2p::Endpoint endpoint;
  std::map<std::string, AlpnHandler> handlers;
  std::shared_ptr<p2p::RelayServer> relay;
  std::unique_ptr<p2p::RelayListener> front;
  std::unique_ptr<p2p::RelayProbePort> probes;
  std::shared_ptr<p2p::SourceLimit> handovers;  // connections handed to the account API
  std::string front_cert;
  // The QUIC port's direct path, switched off by "quic:drop-direct": only
  // what comes through the relay reaches the services.
  std::shared_ptr<p2p::PathSwitches> switches = std::make_shared<p2p::PathSwitches>();
  std::unique_ptr<AccountApi> account;
  // The rendezvous registry when a service shared one; else an empty one.
  std::shared_ptr<const DeviceDirectory> devices = std::make_shared<MemoryDeviceDirectory>();
  std::unique_ptr<UpdateSite> update;
  FaultBoard board;
  bool stopped = false;
  core::TaskGroup tasks;  // the accept loop, which owns its connections
};

namespace {

core::Task<void> serve_conn(p2p::Incoming in, std::shared_ptr<std::map<std::string, AlpnHandler>> handlers) {
  auto conn = co_await in.handshake();
  if (!conn) {
    ZLOG_DEBUG(k_log, "рукопожатие QUIC не удалось", log::kv("error", conn.error().full()));
    co_return;
  }
  auto it = handlers->find(conn->alpn());
  if (it == handlers->end()) {
    conn->close(1, "неизвестный протокол");
    co_return;
  }
  co_await it->second(*conn);
}

// The connections belong to the loop: cancelled and awaited when it ends,
// whether the endpoint closed or the loop was cancelled. Each is served on
// its own connection's strand, so a client that floods or never reads holds
// only its own and the others are served by the other threads.
core::Task<void> accept_loop(p2p::Endpoint ep, std::shared_ptr<std::map<std::string, AlpnHandler>> handlers) {
  co_await core::with_task_group([&](core::TaskGroup& connections) -> core::Task<void> {
    for (;;) {
      auto in = co_await ep.accept();
      if (!in) break;
      auto ex = in->executor();
      connections.spawn(ex, serve_conn(std::move(*in), handlers));
    }
  });
}

// Limits of a hand-over to the account API, so slow or idle clients cannot
// hold its workers: each request must arrive whole (head and body) within
// k_request_time of its first byte (front_requests.hpp), a connection lives
// at most k_handover_life, and the places are capped by source (FrontLimits).
constexpr auto k_handover_life = std::chrono::seconds(120);

// Memory the allocator holds without handing it out: what it keeps, resident,
// after a burst of links left (thousands of TLS links take hundreds of MiB).
std::uint64_t resident_idle_bytes() {
  std::uint64_t pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%" SCNu64 " %" SCNu64, &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  const struct mallinfo2 m = ::mallinfo2();
  const std::uint64_t in_use = m.uordblks + m.hblkhd;
  resident *= static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return resident > in_use ? resident - in_use : 0;
}

core::Task<void> trim_after_bursts() {
  TrimAfterBurst burst;
  // The least before any link came.
  (void)burst.note(resident_idle_bytes());
  for (;;) {
    co_await core::system_clock().sleep(std::chrono::seconds(5));
    if (!burst.note(resident_idle_bytes())) continue;
    ::malloc_trim(0);
    burst.trimmed(resident_idle_bytes());
  }
}

// Copies one direction; at its end the other side hears the end too.
core::Task<bool> pump(p2p::ByteStream* from, p2p::ByteStream* to) {
  std::vector<std::uint8_t> buf(16384);
  for (;;) {
    auto n = co_await from->read_some(buf);
    if (!n) co_return false;
    if (*n == 0) {
      (void)to->finish();
      co_return true;
    }
    if (!co_await to->write_all(std::span(buf).first(*n))) co_return false;
  }
}

// Ends the hand-over when the client's side breaks its limits, so the other
// direction stops too.
core::Task<bool> guard_requests(p2p::ByteStream* from, p2p::ByteStream* to, RequestFraming framing,
                                core::SteadyTime started) {
  bool ok =
      co_await pump_requests(*from, *to, std::move(framing), core::system_clock(), started, started + k_handover_life);
  if (!ok) {
    from->close();
    to->close();
  }
  co_return ok;
}

// Where the account API listens, known once it has started (the front is up
// before it).
class Backend {
 public:
  void set(asio::ip::tcp::endpoint at, std::string ca) {
    std::lock_guard lock(m_);
    at_ = at;
    ca_ = std::move(ca);
  }
  std::optional<std::pair<asio::ip::tcp::endpoint, std::string>> get() const {
    std::lock_guard lock(m_);
    if (!at_) return std::nullopt;
    return std::pair{*at_, ca_};
  }

 private:
  mutable std::mutex m_;
  std::optional<asio::ip::tcp::endpoint> at_;
  std::string ca_;
};

// HTTP requests that are not the relay go to the account API behind.
core::Task<void> to_account(std::unique_ptr<p2p::ByteStream> client, std::vector<std::uint8_t> head,
                            std::shared_ptr<const Backend> backends, std::shared_ptr<p2p::SourceLimit> handovers,
                            std::shared_ptr<ForwardedClients> clients) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  // A newcomer from a network that holds fewer may take this place away.
  auto evicted = std::make_shared<core::Notify>();
  auto slot = handovers->take(client->remote().address(), [evicted] { evicted->notify_one(); });
  auto backend_at = backends->get();
  if (!slot || !backend_at) {
    static const char k_503[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    co_await client->write_all(core::as_bytes(k_503));
    client->close();
    co_return;
  }
  auto started = core::system_clock().now();
  RequestFraming framing;
  if (!framing.feed(head)) {
    client->close();
    co_return;
  }
  auto [backend, backend_ca] = std::move(*backend_at);
  // Named: g++ 12 may destroy a temporary of a co_await expression twice.
  std::optional<p2p::TlsClientOptions> tls = p2p::TlsClientOptions{backend.address().to_string(), backend_ca};
  auto up = co_await p2p::connect_stream(ex, backend, std::move(tls));
  if (!up) {
    static const char k_502[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    co_await client->write_all(core::as_bytes(k_502));
    client->close();
    co_return;
  }
  auto& server = **up;
  // The account API counts its limits by the client's address, not the front's.
  const auto front_port = server.local().port();
  const auto ticket = clients->add(front_port, client->remote().address().to_string());
  if (co_await server.write_all(head)) {
    (void)co_await (
        (guard_requests(client.get(), &server, std::move(framing), started) && pump(&server, client.get())) ||
        evicted->wait());
  }
  server.close();
  client->close();
  clients->remove(front_port, ticket);
}

}  // namespace

Result<std::unique_ptr<Server>> Server::start(core::Executor ex, ServerOptions options, AlpnTable alpns) {
  auto impl = std::make_unique<Impl>();
  impl->ex = ex;
  impl->options = std::move(options);
  auto& o = impl->options;
  ZAVC_ASSIGN_OR_RETURN(impl->secret, load_or_make_key(o.key_file));
  asio::error_code ec;
  auto host = asio::ip::make_address(o.host, ec);
  if (ec) return fail("неверный адрес для прослушивания: " + o.host);

  // The HTTPS front first: the relay, and everything else to the account
  // API, which starts once the services have shared their registry. The
  // QUIC endpoint below is reached through this relay too.
  std::vector<std::string> names{o.host};
  if (host.is_loopback()) names.push_back("localhost");
  ZAVC_ASSIGN_OR_RETURN(auto cert, p2p::make_certificate(impl->secret.seed, names));
  impl->front_cert = cert.cert_pem;
  impl->relay = p2p::RelayServer::make(o.front.relay);
  impl->handovers = p2p::SourceLimit::make(o.front.handovers);
  auto backend = std::make_shared<Backend>();
  auto forwarded = std::make_shared<ForwardedClients>();
  p2p::RelayListenerConfig lc;
  lc.bind = asio::ip::tcp::endpoint(host, o.https_port);
  lc.tls = std::move(cert);
  lc.max_opening_per_source = o.front.opening.per_source;
  lc.max_opening_per_network = o.front.opening.per_network;
  lc.max_opening = o.front.opening.total;
  lc.opening_floor = o.front.opening.floor;
  lc.opening_tie = o.front.opening.tie;
  lc.opening_new_networks = o.front.opening.new_networks;
  lc.head_timeout = o.front.head_timeout;
  lc.fallback = [backend, h = impl->handovers, forwarded](std::unique_ptr<p2p::ByteStream> s,
                                                          std::vector<std::uint8_t> head) {
    return to_account(std::move(s), std::move(head), backend, h, forwarded);
  };
  ZAVC_ASSIGN_OR_RETURN(impl->front, p2p::RelayListener::start(ex, std::move(lc), impl->relay));
  ZAVC_ASSIGN_OR_RETURN(impl->probes,
                        p2p::RelayProbePort::start(ex, asio::ip::udp::endpoint(host, o.relay_udp_port), impl->relay));

  // The QUIC endpoint and its protocol services.
  p2p::EndpointConfig ec_cfg;
  ec_cfg.secret = impl->secret;
  for (auto& [alpn, f] : alpns) ec_cfg.alpns.push_back(alpn);
  ec_cfg.bind_v4.reset();
  ec_cfg.bind_v6.reset();
  (host.is_v4() ? ec_cfg.bind_v4 : ec_cfg.bind_v6) = p2p::UdpAddr(host, o.quic_port);
  ec_cfg.watch_addresses = false;
  ec_cfg.relay_url = impl->front->url();
  ec_cfg.relay.extra_ca_pem = impl->front_cert;
  ec_cfg.relay.backoff_max = std::chrono::seconds(2);
  ec_cfg.switches = impl->switches;
  rdv::limit_transport(ec_cfg);
  // A socket per core, each on an event loop of its own with the
  // connections it takes: a client's packets and answers stay on one thread.
  if (const std::size_t cores = core::usable_cpus(); cores > 1) {
    for (std::size_t i = 0; i < cores; ++i) {
      impl->loops.push_back(std::make_unique<core::Runtime>(1, "zavc-server"));
      ec_cfg.receive_loops.push_back(impl->loops.back()->executor());
    }
  }
  ZAVC_ASSIGN_OR_RETURN(impl->endpoint, p2p::Endpoint::bind(ex, ec_cfg));
  ServiceContext ctx{ex, &core::system_clock(), &impl->options, impl->endpoint, &impl->board};
  ctx.share_devices = [d = impl.get()](std::shared_ptr<const DeviceDirectory> devices) {
    d->devices = std::move(devices);
  };
  auto handlers = std::make_shared<std::map<std::string, AlpnHandler>>();
  for (auto& [alpn, factory] : alpns) {
    auto h = factory(ctx);
    if (!h) return fail(h.error().context("служба " + alpn + " не запустилась"));
    (*handlers)[alpn] = std::move(*h);
  }
  impl->tasks.spawn(ex, accept_loop(impl->endpoint, handlers));
  impl->tasks.spawn(ex, trim_after_bursts());

  // The account API on an inner port, reached through the HTTPS front.
  AccountApiOptions ao;
  ao.host = "127.0.0.1";
  ao.database = o.database;
  ao.devices = impl->devices;
  ao.limits = o.account_limits;
  ao.forwarded = forwarded;
  ZAVC_ASSIGN_OR_RETURN(impl->account, AccountApi::start(std::move(ao)));
  backend->set(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(impl->account->port())),
      impl->account->certificate_pem());

  if (o.update_dir) {
    UpdateSiteOptions uo;
    uo.folder = *o.update_dir;
    uo.host = o.host;
    uo.port = o.update_port;
    // The certificate stays with the server's key across restarts.
    uo.tls_seed = impl->secret.seed;
    ZAVC_ASSIGN_OR_RETURN(impl->update, UpdateSite::start(std::move(uo)));
  }

  auto pk = p2p::public_key_of(impl->secret);
  std::unique_ptr<Server> s(new Server(std::move(impl)));
  s->key_ = pk;
  for (auto& f : s->impl_->options.faults) {
    auto r = s->apply_fault(f);
    if (!r) return fail(std::move(r).error());
  }
  ZLOG_INFO(k_log, "сервер запущен", log::kv("key", p2p::key_prefix(pk)), log::kv("quic", s->quic_addr()),
            log::kv("https", s->https_url()), log::kv("relay_udp", s->relay_udp_addr()));
  return s;
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { stop(); }

std::string Server::quic_addr() const {
  auto socks = impl_->endpoint.bound_sockets();
  return socks.empty() ? std::string() : host_port(socks.front().address().to_string(), socks.front().port());
}

std::string Server::https_url() const { return impl_->front->url(); }

std::string Server::relay_udp_addr() const {
  const auto at = impl_->probes->local_endpoint();
  return host_port(at.address().to_string(), at.port());
}

std::optional<std::string> Server::update_url() const {
  if (!impl_->update) return std::nullopt;
  return impl_->update->base_url();
}

std::string Server::ca_pem() const {
  std::string out = impl_->front_cert;
  if (impl_->update) out += impl_->update->certificate_pem();
  return out;
}

std::string Server::banner() const {
  std::string out = "ZAVC_SERVER_KEY=" + p2p::key_hex(key_) + "\n";
  out += "ZAVC_SERVER_ADDR=" + quic_addr() + "\n";
  out += "ZAVC_SERVER_URL=" + https_url() + "\n";
  if (auto u = update_url()) out += "ZAVC_UPDATE_URL=" + *u + "\n";
  return out;
}

FaultBoard& Server::faults() { return impl_->board; }

std::string Server::relay_counts() const {
  const auto s = impl_->relay->stats();
  return "relay packets=" + std::to_string(s.packets) + " bytes=" + std::to_string(s.bytes);
}

Result<void> Server::apply_fault(std::string_view text) {
  text = text::trim_ascii(text);
  if (text == "clear") {
    impl_->board.clear();
    impl_->relay->set_blocked(false);
    impl_->switches->block_direct = false;
    impl_->account->faults().clear();
    if (impl_->update) {
      auto& f = impl_->update->faults();
      f.stall_head = false;
      f.stall_body_after = -1;
      f.close_body_after = -1;
    }
    return {};
  }
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
    return fail("неверное правило сбоя «" + std::string(text) + "»: нужно «служба:правило»");
  }
  std::string service(text.substr(0, colon));
  std::string rule(text.substr(colon + 1));
  if (service == "clear") {
    impl_->board.clear(rule);
    if (rule == "relay") impl_->relay->set_blocked(false);
    if (rule == "quic") impl_->switches->block_direct = false;
    if (rule == "account") impl_->account->faults().clear();
    return {};
  }
  if (service == "quic") {
    // Packets straight to the QUIC port are dropped both ways, as a network
    // that lets only the relay through does.
    if (rule != "drop-direct") return fail("неизвестное правило quic: " + rule);
    impl_->switches->block_direct = true;
    return {};
  }
  if (service == "relay") {
    if (rule == "block") {
      impl_->relay->set_blocked(true);
    } else if (rule == "unblock") {
      impl_->relay->set_blocked(false);
    } else if (rule == "close") {
      impl_->relay->close_all();
    } else {
      return fail("неизвестное правило relay: " + rule);
    }
    return {};
  }
  if (service == "account") {
    ZAVC_ASSIGN_OR_RETURN(auto r, parse_fault_rule(rule));
    impl_->account->faults().add(std::move(r));
    return {};
  }
  if (service == "update") {
    if (!impl_->update) return fail("сайт обновлений не запущен");
    auto& f = impl_->update->faults();
    auto number = [&](std::string_view prefix) -> std::optional<std::int64_t> {
      if (rule.rfind(prefix, 0) != 0) return std::nullopt;
      std::int64_t v = -1;
      auto s = std::string_view(rule).substr(prefix.size());
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0) return std::nullopt;
      return v;
    };
    if (rule == "stall-head") {
      f.stall_head = true;
    } else if (auto n = number("stall-body=")) {
      f.stall_body_after = *n;
    } else if (auto n = number("close-body=")) {
      f.close_body_after = *n;
    } else {
      return fail("неизвестное правило сайта обновлений: " + rule);
    }
    return {};
  }
  impl_->board.add(std::move(service), std::move(rule));
  return {};
}

void Server::stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  impl_->front->stop();
  impl_->probes->stop();
  impl_->relay->close_all();
  // The connections drain before their loops go: one that outlived its
  // loop would use the loop's freed timers.
  auto drained = core::spawn_future(impl_->ex, impl_->endpoint.close_and_wait(0, "сервер остановлен"));
  // The loop ends with the endpoint and awaits its connections.
  impl_->tasks.cancel();
  bool done = impl_->tasks.wait_blocking(std::chrono::seconds(5));
  done = drained.wait_for(std::chrono::seconds(5)) == std::future_status::ready && done;
  if (!done) {
    ZLOG_WARN(k_log, "соединения не закрылись за 5 с");
    // Left running rather than freed under connections still on them.
    for (auto& loop : impl_->loops) (void)loop.release();
    impl_->loops.clear();
  }
  // What the closed connections left queued on the loops runs before the
  // loops go.
  for (auto& loop : impl_->loops) loop->flush();
  if (impl_->account) impl_->account->stop();
  if (impl_->update) impl_->update->stop();
}

}  // namespace zavc::server
