// The relay service and its TCP listener.
#include "zavc/p2p/relay_server.hpp"

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <sodium.h>

#include <algorithm>
#include <deque>

#include "byte_stream_impl.hpp"
#include "relay_proto.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/text.hpp"

namespace zavc::p2p {

namespace {
constexpr const char* k_log = "zavc_p2p";
using relay::Frame;

// Keys a client dealt with lately and when. Any client can name endless
// keys, so the map is bounded: entries older than the time that matters
// are pruned once it is full (at most once per that time, so a full map
// costs no scan per frame), and a map still full of fresh ones takes no new
// key until then.
struct KeyTimes {
  static constexpr std::size_t k_max = 1024;
  std::map<PublicKey, core::SteadyTime> at;
  core::SteadyTime pruned{};

  bool fresh(const PublicKey& k, core::SteadyTime now, core::Duration keep) const {
    auto it = at.find(k);
    return it != at.end() && now - it->second < keep;
  }
  // False when the key could not be recorded.
  bool note(const PublicKey& k, core::SteadyTime now, core::Duration keep) {
    auto it = at.find(k);
    if (it != at.end()) {
      it->second = now;
      return true;
    }
    if (at.size() >= k_max && (pruned == core::SteadyTime{} || now - pruned >= keep)) {
      pruned = now;
      std::erase_if(at, [&](const auto& e) { return now - e.second >= keep; });
    }
    if (at.size() >= k_max) return false;
    at.emplace(k, now);
    return true;
  }
};

constexpr core::Duration k_gone_interval = std::chrono::seconds(1);
}  // namespace

struct RelayServer::Client {
  std::unique_ptr<ByteStream> stream;
  PublicKey key{};
  bool logged_in = false;
  std::mutex m;
  std::deque<std::vector<std::uint8_t>> queue;
  std::size_t queued = 0;
  bool closed = false;
  core::Notify wake;
  // Guarded by the server's mutex: who sent to this client lately, and
  // when this client was last told a destination is gone.
  KeyTimes senders;
  KeyTimes gone_told;

  // Queues a frame; false when the queue is full (the frame is dropped).
  bool push(std::vector<std::uint8_t> f, std::size_t limit) {
    {
      std::lock_guard lock(m);
      if (closed || queued + f.size() > limit) return false;
      queued += f.size();
      queue.push_back(std::move(f));
    }
    wake.notify_one();
    return true;
  }
  void shut() {
    {
      std::lock_guard lock(m);
      closed = true;
    }
    wake.notify_one();
  }
};

std::shared_ptr<RelayServer> RelayServer::make(RelayServerConfig config) {
  return std::shared_ptr<RelayServer>(new RelayServer(std::move(config)));
}

RelayServer::RelayServer(RelayServerConfig config)
    : cfg_(std::move(config)), clock_(cfg_.clock ? cfg_.clock : &core::system_clock()) {}

RelayServer::~RelayServer() = default;

bool RelayServer::has_client(const PublicKey& key) const {
  std::lock_guard lock(mx_);
  return clients_.count(key) > 0;
}

RelayStats RelayServer::stats() const {
  std::lock_guard lock(mx_);
  RelayStats s = stats_;
  s.clients = clients_.size();
  return s;
}

void RelayServer::close_all() {
  std::vector<std::shared_ptr<Client>> all;
  {
    std::lock_guard lock(mx_);
    for (auto& w : all_) {
      if (auto c = w.lock()) all.push_back(std::move(c));
    }
  }
  for (auto& c : all) c->shut();
}

namespace {

core::Task<void> write_loop(std::shared_ptr<RelayServer::Client> c) {
  for (;;) {
    std::deque<std::vector<std::uint8_t>> batch;
    bool closed;
    {
      std::lock_guard lock(c->m);
      batch.swap(c->queue);
      c->queued = 0;
      closed = c->closed;
    }
    if (batch.empty() && closed) break;
    if (batch.empty()) {
      co_await c->wake.wait();
      continue;
    }
    std::vector<std::uint8_t> out;
    for (auto& f : batch) out.insert(out.end(), f.begin(), f.end());
    if (!co_await c->stream->write_all(out)) break;
  }
  c->stream->close();
}

}  // namespace

core::Task<void> RelayServer::serve(std::unique_ptr<ByteStream> stream, std::vector<std::uint8_t> pending) {
  auto c = std::make_shared<Client>();
  c->stream = std::move(stream);
  {
    std::lock_guard lock(mx_);
    std::erase_if(all_, [](auto& w) { return w.expired(); });
    if (all_.size() >= cfg_.max_clients) {
      c->stream->close();
      co_return;
    }
    all_.push_back(c);
  }
  co_await run_client(c, std::move(pending));
}

core::Task<void> RelayServer::run_client(std::shared_ptr<Client> c, std::vector<std::uint8_t> pending) {
  auto self = shared_from_this();
  auto ex = co_await asio::this_coro::executor;
  core::spawn(ex, write_loop(c));
  // Not from a destructor: at run-time shutdown the frame is destroyed
  // after the services the notifications need.
  co_await client_loop(c, std::move(pending));
  c->shut();
  left(c);
}

core::Task<void> RelayServer::client_loop(std::shared_ptr<Client> c, std::vector<std::uint8_t> pending) {

  std::array<std::uint8_t, 32> nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  c->push(relay::frame(Frame::Challenge, nonce), cfg_.queue_bytes);
  relay::FrameReader reader(*c->stream, std::move(pending));
  bool first = true;
  for (;;) {
    auto limit = first ? cfg_.auth_timeout : cfg_.idle_timeout;
    auto got = co_await core::with_timeout(*clock_, limit, reader.next());
    if (!got) {
      ZLOG_DEBUG(k_log, "relay: клиент молчит — отключаю");
      co_return;
    }
    if (!*got || !**got) co_return;
    auto [type, payload] = std::move(***got);
    if (first) {
      first = false;
      auto login = relay::parse_login(type, payload);
      if (!login) co_return;
      const PublicKey key = login->key;
      auto msg = relay::login_message(nonce, c->stream->channel_binding());
      if (!relay::verify_login(key, login->signature, msg)) {
        ZLOG_DEBUG(k_log, "relay: неверная подпись входа");
        co_return;
      }
      std::shared_ptr<Client> replaced;
      {
        std::lock_guard lock(mx_);
        auto& slot = clients_[key];
        replaced = std::move(slot);
        slot = c;
        c->key = key;
        c->logged_in = true;
      }
      // The same node logged in again: its old link is stale.
      if (replaced) replaced->shut();
      c->push(relay::frame(Frame::Ok, {}), cfg_.queue_bytes);
      ZLOG_DEBUG(k_log, "relay: узел вошёл", log::kv("key", key_prefix(key)));
      continue;
    }
    auto msg = relay::parse_from_client(type, payload);
    if (!msg) co_return;
    if (auto* send = std::get_if<relay::SendFrame>(&*msg)) {
      forward(*c, send->to, send->packet);
    } else if (auto* ping = std::get_if<relay::PingFrame>(&*msg)) {
      c->push(relay::frame(Frame::Pong, ping->token), cfg_.queue_bytes);
    }
    bool closed;
    {
      std::lock_guard lock(c->m);
      closed = c->closed;
    }
    if (closed) co_return;
  }
}

void RelayServer::forward(Client& from, const PublicKey& to, std::span<const std::uint8_t> packet) {
  std::shared_ptr<Client> dest;
  const auto now = clock_->now();
  {
    std::lock_guard lock(mx_);
    auto it = clients_.find(to);
    if (it != clients_.end()) dest = it->second;
    if (!dest) {
      // Tell the sender, at most once a second per destination.
      if (from.gone_told.fresh(to, now, k_gone_interval)) return;
      if (!from.gone_told.note(to, now, k_gone_interval)) return;
      ++stats_.gone;
    } else if (blocked_) {
      ++stats_.dropped;
      return;
    } else {
      (void)dest->senders.note(from.key, now, cfg_.gone_window);
    }
  }
  if (!dest) {
    from.push(relay::frame(Frame::PeerGone, to), cfg_.queue_bytes);
    return;
  }
  bool ok = dest->push(relay::frame(Frame::Recv, from.key, packet), cfg_.queue_bytes);
  std::lock_guard lock(mx_);
  if (ok) {
    ++stats_.packets;
    stats_.bytes += packet.size();
  } else {
    ++stats_.dropped;
  }
}

void RelayServer::left(const std::shared_ptr<Client>& c) {
  std::vector<std::shared_ptr<Client>> tell;
  {
    std::lock_guard lock(mx_);
    if (!c->logged_in) return;
    auto it = clients_.find(c->key);
    if (it == clients_.end() || it->second != c) return;  // replaced by a newer login
    clients_.erase(it);
    const auto now = clock_->now();
    for (auto& [k, when] : c->senders.at) {
      if (now - when > cfg_.gone_window) continue;
      auto s = clients_.find(k);
      if (s != clients_.end()) tell.push_back(s->second);
    }
    stats_.gone += tell.size();
  }
  ZLOG_DEBUG(k_log, "relay: узел ушёл", log::kv("key", key_prefix(c->key)), log::kv("notified", tell.size()));
  for (auto& t : tell) t->push(relay::frame(Frame::PeerGone, c->key), cfg_.queue_bytes);
}

// ---- the listener ----

struct RelayListener::State : std::enable_shared_from_this<RelayListener::State> {
  RelayListenerConfig cfg;
  std::shared_ptr<RelayServer> server;
  std::shared_ptr<asio::ssl::context> tls;
  core::Executor ex;      // connections get strands of their own on it
  core::Executor strand;  // the acceptor's
  asio::ip::tcp::acceptor acceptor;
  core::Clock* clock = nullptr;
  std::atomic<bool> stopped{false};
  explicit State(core::Executor e) : ex(e), strand(asio::make_strand(e)), acceptor(strand) {}
};

namespace {
core::Task<void> handle_conn(std::shared_ptr<RelayListener::State> s, asio::ip::tcp::socket sock) {
  std::unique_ptr<ByteStream> stream;
  if (s->tls) {
    auto r = co_await core::with_timeout(*s->clock, s->cfg.head_timeout, detail::accept_tls(std::move(sock), s->tls));
    if (!r || !*r) co_return;
    stream = std::move(**r);
  } else {
    auto r = detail::wrap_plain(std::move(sock));
    if (!r) co_return;
    stream = std::move(*r);
  }
  // Read the request head.
  std::vector<std::uint8_t> bytes;
  std::size_t head_end = std::string::npos;
  auto read_head = [](ByteStream* st, std::vector<std::uint8_t>* b, std::size_t* end) -> core::Task<bool> {
    std::uint8_t chunk[4096];
    while (b->size() < relay::k_max_head) {
      auto n = co_await st->read_some(chunk);
      if (!n || *n == 0) co_return false;
      b->insert(b->end(), chunk, chunk + *n);
      if (auto e = relay::head_end(*b)) {
        *end = *e;
        co_return true;
      }
    }
    co_return false;
  };
  auto ok = co_await core::with_timeout(*s->clock, s->cfg.head_timeout, read_head(stream.get(), &bytes, &head_end));
  if (!ok || !*ok) {
    stream->close();
    co_return;
  }
  std::string_view head(reinterpret_cast<const char*>(bytes.data()), head_end);
  if (relay::is_upgrade_request(head)) {
    std::string reply = relay::upgrade_reply();
    if (!co_await stream->write_all(core::as_bytes(reply))) co_return;
    std::vector<std::uint8_t> rest(bytes.begin() + static_cast<std::ptrdiff_t>(head_end), bytes.end());
    co_await s->server->serve(std::move(stream), std::move(rest));
    co_return;
  }
  if (s->cfg.fallback) {
    co_await s->cfg.fallback(std::move(stream), std::move(bytes));
    co_return;
  }
  static const char k_404[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  co_await stream->write_all(core::as_bytes(k_404));
  stream->close();
}

core::Task<void> accept_loop(std::shared_ptr<RelayListener::State> s) {
  for (;;) {
    auto strand = asio::make_strand(s->ex);
    asio::ip::tcp::socket sock(strand);
    auto [ec] = co_await s->acceptor.async_accept(sock, core::use_tuple);
    if (s->stopped) co_return;
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      co_await s->clock->sleep(std::chrono::milliseconds(50));
      continue;
    }
    core::spawn(strand, handle_conn(s, std::move(sock)));
  }
}
}  // namespace

Result<std::unique_ptr<RelayListener>> RelayListener::start(core::Executor ex, RelayListenerConfig config,
                                                            std::shared_ptr<RelayServer> server) {
  if (!config.tls && !config.bind.address().is_loopback()) {
    return fail("relay без TLS — только на адресе loopback");
  }
  auto s = std::make_shared<State>(ex);
  s->cfg = std::move(config);
  s->server = std::move(server);
  s->clock = s->cfg.clock ? s->cfg.clock : &core::system_clock();
  if (s->cfg.tls) {
    ZAVC_ASSIGN_OR_RETURN(s->tls, detail::server_tls_context(*s->cfg.tls));
  }
  asio::error_code ec;
  s->acceptor.open(s->cfg.bind.protocol(), ec);
  if (!ec) s->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s->acceptor.bind(s->cfg.bind, ec);
  if (!ec) s->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return fail(Error("не удалось открыть порт " + std::to_string(s->cfg.bind.port()), Error(ec.message())));
  }
  core::spawn(s->strand, accept_loop(s));
  return std::unique_ptr<RelayListener>(new RelayListener(std::move(s)));
}

RelayListener::~RelayListener() { stop(); }

asio::ip::tcp::endpoint RelayListener::local_endpoint() const {
  asio::error_code ec;
  return s_->acceptor.local_endpoint(ec);
}

std::string RelayListener::url() const {
  auto ep = local_endpoint();
  std::string host = ep.address().is_v6() ? "[" + ep.address().to_string() + "]" : ep.address().to_string();
  return std::string(s_->tls ? "https://" : "http://") + host + ":" + std::to_string(ep.port());
}

void RelayListener::stop() {
  if (s_->stopped.exchange(true)) return;
  asio::post(s_->strand, [s = s_] {
    asio::error_code ec;
    s->acceptor.close(ec);
  });
}

}  // namespace zavc::p2p
