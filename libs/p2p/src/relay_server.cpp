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
#include "zavc/core/task_group.hpp"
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

struct RelayServer::Client : std::enable_shared_from_this<RelayServer::Client> {
  std::unique_ptr<ByteStream> stream;
  core::Executor strand;  // the link's; set before anything is queued
  PublicKey key{};
  bool logged_in = false;
  std::mutex m;
  // Whole frames waiting to be written, back to back: one write takes them
  // all. Its size is what the queue limit counts.
  std::vector<std::uint8_t> out;
  std::atomic<bool> closed{false};  // set under m
  bool writing = false;             // the writer runs; under m
  std::vector<std::uint8_t> spare;  // the inline writer's buffer, kept; the writer's turn held
  // The writer task; cancelled and awaited when the link ends, so a client
  // that stopped reading cannot keep it (and the link) alive.
  core::TaskGroup writer;
  // Guarded by the server's mutex: who sent to this client lately, and
  // when this client was last told a destination is gone.
  KeyTimes senders;
  KeyTimes gone_told;

  // Queues a frame without starting the writer; false when the queue is
  // full (the frame is dropped). m held.
  bool append_locked(Frame type, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t limit) {
    if (closed.load(std::memory_order_relaxed) || out.size() + relay::frame_size(a.size() + b.size()) > limit) {
      return false;
    }
    relay::append_frame(out, type, a, b);
    return true;
  }
  // Queues a frame and starts the writer.
  bool push(Frame type, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t limit) {
    bool ok;
    {
      std::lock_guard lock(m);
      ok = append_locked(type, a, b, limit);
    }
    if (ok) kick();
    return ok;
  }
  void shut() {
    {
      std::lock_guard lock(m);
      closed = true;
    }
    kick();
  }
  // Starts the writer unless it runs. Dispatched, not posted: when the
  // link's strand is free the frames leave on this very thread, without
  // waking another one (a packet through the relay crosses two links), and
  // while the socket has room without a writer task either.
  void kick() {
    {
      std::lock_guard lock(m);
      if (writing) return;
      writing = true;
    }
    asio::dispatch(strand, [self = shared_from_this()] {
      bool tail = false;
      if (self->write_now(&tail)) return;
      // Refused once the link has ended; its end closes the stream.
      (void)self->writer.spawn(self->strand, write(self, tail));
    });
  }

  // On the strand, the writer's turn held: sends what is queued without
  // waiting. True when that is all (the turn is given back); false when the
  // writer task must go on (`tail`: the stream holds bytes it must send first).
  bool write_now(bool* tail) {
    std::vector<std::uint8_t> batch = std::move(spare);
    {
      std::lock_guard lock(m);
      batch.swap(out);
      if (batch.empty()) {
        spare = std::move(batch);
        if (closed) return false;  // the writer closes the link
        writing = false;
        return true;
      }
    }
    switch (stream->try_write(batch)) {
      case ByteStream::TryWrite::Done:
        break;
      case ByteStream::TryWrite::Pending:
        *tail = true;
        break;
      case ByteStream::TryWrite::Busy: {
        // Back in front of what came since.
        std::lock_guard lock(m);
        batch.insert(batch.end(), out.begin(), out.end());
        out.swap(batch);
        return false;
      }
      case ByteStream::TryWrite::Failed: {
        std::lock_guard lock(m);
        closed = true;  // refuses more frames; the writer stays "running"
        out.clear();
        stream->close();
        return true;
      }
    }
    // Kept for the next write (a busy link does not grow it anew each
    // time), unless it is mostly idle room from a burst.
    if (batch.capacity() <= (64u << 10) || batch.size() >= batch.capacity() / 4) {
      batch.clear();
      spare = std::move(batch);
    }
    if (*tail) return false;
    std::lock_guard lock(m);
    if (!out.empty() || closed) return false;
    writing = false;
    return true;
  }

  // Writes until the queue is empty; closes the link once it is shut and
  // everything queued is out, or when a write fails.
  static core::Task<void> write(std::shared_ptr<Client> c, bool tail) {
    if (tail && !co_await c->stream->write_all({})) {
      std::lock_guard lock(c->m);
      c->closed = true;
      c->out.clear();
      c->stream->close();
      co_return;
    }
    std::vector<std::uint8_t> batch;
    for (;;) {
      {
        std::lock_guard lock(c->m);
        batch.swap(c->out);
        if (batch.empty()) {
          if (c->closed) break;
          c->writing = false;
          co_return;
        }
      }
      if (!co_await c->stream->write_all(batch)) {
        std::lock_guard lock(c->m);
        c->closed = true;  // refuses more frames; the writer stays "running"
        c->out.clear();
        break;
      }
      // An idle client does not keep the room of its busiest moment.
      if (batch.capacity() > (64u << 10) && batch.size() < batch.capacity() / 4) {
        std::vector<std::uint8_t>().swap(batch);
      }
      batch.clear();
    }
    c->stream->close();
  }
};

// Packets a client sent in one read, forwarded together: one look-up under
// the server's lock and one append per destination for all of them.
struct RelayServer::Sends {
  struct One {
    PublicKey to;
    std::span<const std::uint8_t> packet;
    std::shared_ptr<Client> dest;  // null: not forwarded
    bool gone = false;             // the sender is told the destination is gone
  };
  std::vector<One> items;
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

// Ends once the link delivered no whole frame for `limit` since `heard`.
// One timer for the link rather than one per frame.
core::Task<void> watchdog(core::Clock& clock, const core::SteadyTime& heard, const core::Duration& limit) {
  for (;;) {
    auto deadline = heard + limit;
    if (clock.now() >= deadline) co_return;
    co_await clock.sleep_until(deadline);
  }
}

}  // namespace

core::Task<void> RelayServer::serve(std::unique_ptr<ByteStream> stream, std::vector<std::uint8_t> pending) {
  auto c = std::make_shared<Client>();
  c->stream = std::move(stream);
  c->strand = co_await asio::this_coro::executor;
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
  // Not from a destructor: at run-time shutdown the frame is destroyed
  // after the services the notifications need.
  co_await client_loop(c, std::move(pending));
  c->shut();
  left(c);
  c->writer.cancel();
  co_await c->writer.wait();
  c->stream->close();
}

core::Task<void> RelayServer::client_loop(std::shared_ptr<Client> c, std::vector<std::uint8_t> pending) {
  using namespace asio::experimental::awaitable_operators;
  std::array<std::uint8_t, 32> nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  c->push(Frame::Challenge, nonce, {}, cfg_.queue_bytes);
  relay::FrameReader reader(*c->stream, std::move(pending));
  core::SteadyTime heard = clock_->now();
  core::Duration limit = cfg_.auth_timeout;
  auto done = co_await (read_frames(c, reader, nonce, heard, limit) || watchdog(*clock_, heard, limit));
  if (done.index() == 1) ZLOG_DEBUG(k_log, "relay: клиент молчит — отключаю");
}

core::Task<void> RelayServer::read_frames(std::shared_ptr<Client> c, relay::FrameReader& reader,
                                          const std::array<std::uint8_t, 32>& nonce, core::SteadyTime& heard,
                                          core::Duration& limit) {
  bool first = true;
  Sends sends;
  for (;;) {
    bool took = false;
    bool end = false;
    for (;;) {
      auto got = reader.take();
      if (!got) {
        end = true;
        break;
      }
      if (!*got) break;
      took = true;
      const relay::FrameView f = **got;
      if (first) {
        first = false;
        auto login = relay::parse_login(f.type, f.payload);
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
        c->push(Frame::Ok, {}, {}, cfg_.queue_bytes);
        limit = cfg_.idle_timeout;
        ZLOG_DEBUG(k_log, "relay: узел вошёл", log::kv("key", key_prefix(key)));
        continue;
      }
      auto msg = relay::parse_from_client(f.type, f.payload);
      if (!msg) {
        end = true;
        break;
      }
      if (auto* send = std::get_if<relay::SendFrame>(&*msg)) {
        sends.items.push_back({send->to, send->packet, nullptr, false});
      } else if (auto* ping = std::get_if<relay::PingFrame>(&*msg)) {
        // In order with the notices of the packets before it.
        forward(*c, sends);
        c->push(Frame::Pong, ping->token, {}, cfg_.queue_bytes);
      }
      if (c->closed.load(std::memory_order_relaxed)) {
        end = true;
        break;
      }
    }
    // The packets point into the reader's buffer: forwarded before it reads again.
    forward(*c, sends);
    if (end || c->closed.load(std::memory_order_relaxed)) co_return;
    if (took) heard = clock_->now();
    auto more = co_await reader.fill();
    if (!more || !*more) co_return;
  }
}

void RelayServer::forward(Client& from, Sends& sends) {
  if (sends.items.empty()) return;
  const auto now = clock_->now();
  const bool blocked = blocked_;
  {
    std::lock_guard lock(mx_);
    const Sends::One* prev = nullptr;
    for (auto& s : sends.items) {
      if (prev && prev->to == s.to && prev->dest) {
        // The same destination as the packet before: looked up already.
        if (!blocked) s.dest = prev->dest;
      } else {
        auto it = clients_.find(s.to);
        if (it != clients_.end()) s.dest = it->second;
        if (!s.dest) {
          // Tell the sender, at most once a second per destination.
          if (!from.gone_told.fresh(s.to, now, k_gone_interval) && from.gone_told.note(s.to, now, k_gone_interval)) {
            ++stats_.gone;
            s.gone = true;
          }
        } else if (!blocked) {
          (void)s.dest->senders.note(from.key, now, cfg_.gone_window);
        }
      }
      prev = &s;
      if (s.dest && blocked) {
        s.dest.reset();
        ++stats_.dropped;
      }
    }
  }
  std::uint64_t packets = 0, bytes = 0, dropped = 0;
  for (std::size_t i = 0; i < sends.items.size();) {
    auto& s = sends.items[i];
    if (!s.dest) {
      if (s.gone) from.push(Frame::PeerGone, s.to, {}, cfg_.queue_bytes);
      ++i;
      continue;
    }
    // A run of packets to one destination: one lock and one start of its writer.
    auto keep = s.dest;
    Client& dest = *keep;
    bool any = false;
    {
      std::lock_guard lock(dest.m);
      for (; i < sends.items.size() && sends.items[i].dest.get() == &dest; ++i) {
        auto& p = sends.items[i];
        if (dest.append_locked(Frame::Recv, from.key, p.packet, cfg_.queue_bytes)) {
          ++packets;
          bytes += p.packet.size();
          any = true;
        } else {
          ++dropped;
        }
      }
    }
    if (any) dest.kick();
  }
  sends.items.clear();
  std::lock_guard lock(mx_);
  stats_.packets += packets;
  stats_.bytes += bytes;
  stats_.dropped += dropped;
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
  for (auto& t : tell) t->push(Frame::PeerGone, c->key, {}, cfg_.queue_bytes);
}

// ---- the listener ----

struct RelayListener::State : std::enable_shared_from_this<RelayListener::State> {
  RelayListenerConfig cfg;
  std::shared_ptr<RelayServer> server;
  std::shared_ptr<const TlsCredentials> tls;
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
    ZAVC_ASSIGN_OR_RETURN(s->tls, detail::server_credentials(*s->cfg.tls));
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
