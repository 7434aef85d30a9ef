// The relay service and its TCP listener.
#include "zavc/p2p/relay_server.hpp"

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <sodium.h>
#include <sys/socket.h>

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

// ---- places by source

namespace {
// An IPv6 source counts by its /64; an IPv4 one mapped into IPv6 as itself.
asio::ip::address source_of(const asio::ip::address& a) {
  if (!a.is_v6()) return a;
  auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
  auto b = v6.to_bytes();
  std::fill(b.begin() + 8, b.end(), std::uint8_t{0});
  return asio::ip::address_v6(b);
}

// The network a source counts in besides: its /24, or /48 for IPv6.
asio::ip::address network_of(const asio::ip::address& source) {
  if (source.is_v4()) {
    auto b = source.to_v4().to_bytes();
    b[3] = 0;
    return asio::ip::address_v4(b);
  }
  auto b = source.to_v6().to_bytes();
  std::fill(b.begin() + 6, b.end(), std::uint8_t{0});
  return asio::ip::address_v6(b);
}
}  // namespace

struct SourceLimit::Entry {
  std::shared_ptr<SourceLimit> owner;
  Sources::iterator source;    // valid while held
  Networks::iterator network;  // valid while held
  Evict on_evict;              // tells the holder its place was taken away
  std::weak_ptr<Entry> tied;   // given back with this one when it is taken away
  std::uint64_t seq = 0;       // order of taking
  bool held = true;
  bool listed = false;     // may be taken away
  Entry* older = nullptr;  // in its network's evictable list while listed
  Entry* newer = nullptr;
};

std::shared_ptr<SourceLimit> SourceLimit::make(SourceCaps caps) {
  return std::shared_ptr<SourceLimit>(new SourceLimit(caps));
}

void SourceLimit::index_locked(const asio::ip::address& key, const Network& n, bool add) {
  if (n.oldest == nullptr) return;
  auto k = std::tuple(n.held, ~n.oldest->seq, key);
  auto a = std::pair(n.oldest->seq, key);
  if (add) {
    busy_.insert(std::move(k));
    if (n.held >= 2) aged_.insert(std::move(a));
  } else {
    busy_.erase(k);
    aged_.erase(a);
  }
}

void SourceLimit::unlist_locked(Entry& e) {
  if (!e.listed) return;
  auto& n = e.network->second;
  (e.older ? e.older->newer : n.oldest) = e.newer;
  (e.newer ? e.newer->older : n.newest) = e.older;
  e.older = e.newer = nullptr;
  e.listed = false;
}

SourceLimit::Entry* SourceLimit::busiest_locked(const Network& n) {
  Entry* best = nullptr;
  std::size_t best_holds = 0;
  for (Entry* e = n.oldest; e != nullptr; e = e->newer) {
    const std::size_t h = e->source->second;
    if (best == nullptr || h > best_holds) {
      best = e;
      best_holds = h;
    }
  }
  return best;
}

SourceLimit::Entry* SourceLimit::victim_locked(const asio::ip::address& net, std::size_t network_holds,
                                               std::size_t source_holds) {
  if (busy_.empty()) return nullptr;
  if (caps_.tie == 0) {
    const auto& [holds, age, key] = *busy_.rbegin();
    (void)age;
    if (holds <= network_holds) return nullptr;
    return busiest_locked(networks_.at(key));
  }
  // Fair shares: of the networks over their share and the floor, clearly
  // busier than the newcomer's (or with a clearly busier address), the one
  // whose place is oldest. The walk runs from the busiest down and stops
  // where no network is any more.
  const std::size_t sharing = networks_.size() + (networks_.contains(net) ? 0 : 1);
  const std::size_t over = std::max(caps_.floor, caps_.total / sharing);
  Entry* best = nullptr;
  for (auto it = busy_.rbegin(); it != busy_.rend(); ++it) {
    const auto& [holds, age, key] = *it;
    (void)age;
    if (holds <= over || holds + caps_.tie <= network_holds) break;
    Entry* v = busiest_locked(networks_.at(key));
    if (holds < network_holds + caps_.tie && v->source->second < source_holds + caps_.tie) continue;
    if (best == nullptr || v->seq < best->seq) best = v;
  }
  if (best != nullptr || !caps_.new_networks || network_holds > 0) return best;
  // A network holding none: the oldest place of those whose network keeps
  // another (none is left with nothing for it), else the oldest of all.
  if (!aged_.empty()) return networks_.at(aged_.begin()->second).oldest;
  const auto& [holds, age, key] = *busy_.rbegin();
  (void)holds;
  (void)age;
  return networks_.at(key).oldest;
}

SourceLimit::Slot SourceLimit::take(const asio::ip::address& source, Evict on_evict) {
  Slot slot;
  const auto from = source_of(source);
  const auto net = network_of(from);
  Evict victim_told;
  std::shared_ptr<Entry> victim_tied;
  {
    std::lock_guard lock(m_);
    auto s = by_source_.find(from);
    auto n = networks_.find(net);
    const std::size_t network_holds = n == networks_.end() ? 0 : n->second.held;
    const std::size_t source_holds = s == by_source_.end() ? 0 : s->second;
    if (source_holds >= caps_.per_source) return slot;
    Entry* v = nullptr;
    if (network_holds >= caps_.per_network) {
      // A full network makes room from its busiest source, one that holds
      // clearly more than the newcomer's.
      v = n == networks_.end() ? nullptr : busiest_locked(n->second);
      if (v == nullptr || v->source->second < source_holds + std::max<std::size_t>(caps_.tie, 2)) return slot;
    } else if (held_ >= caps_.total) {
      v = victim_locked(net, network_holds, source_holds);
      if (v == nullptr) return slot;
    }
    if (v != nullptr) {
      drop_locked(*v);
      victim_told = std::move(v->on_evict);
      victim_tied = v->tied.lock();
    }
    auto e = std::make_shared<Entry>();
    e->owner = shared_from_this();
    e->seq = ++taken_;
    e->source = by_source_.try_emplace(from, 0).first;
    e->network = networks_.try_emplace(net).first;
    auto& nw = e->network->second;
    index_locked(net, nw, false);
    ++nw.held;
    ++e->source->second;
    ++held_;
    if (on_evict) {
      e->on_evict = std::move(on_evict);
      e->listed = true;
      e->older = nw.newest;
      (nw.newest ? nw.newest->newer : nw.oldest) = e.get();
      nw.newest = e.get();
    }
    index_locked(net, nw, true);
    slot.entry_ = std::move(e);
  }
  if (victim_tied) victim_tied->owner->give_back(*victim_tied);
  if (victim_told) victim_told();
  return slot;
}

std::size_t SourceLimit::held() const {
  std::lock_guard lock(m_);
  return held_;
}

void SourceLimit::drop_locked(Entry& e) {
  if (!e.held) return;
  e.held = false;
  auto& n = e.network->second;
  index_locked(e.network->first, n, false);
  unlist_locked(e);
  --n.held;
  index_locked(e.network->first, n, true);
  if (n.held == 0) networks_.erase(e.network);
  if (--e.source->second == 0) by_source_.erase(e.source);
  --held_;
}

void SourceLimit::give_back(Entry& e) {
  Evict gone;
  std::lock_guard lock(m_);
  drop_locked(e);
  gone = std::move(e.on_evict);
}

bool SourceLimit::keep(Entry& e) {
  Evict gone;
  std::lock_guard lock(m_);
  if (!e.held) return false;
  if (e.listed) {
    auto& n = e.network->second;
    index_locked(e.network->first, n, false);
    unlist_locked(e);
    index_locked(e.network->first, n, true);
  }
  gone = std::move(e.on_evict);
  return true;
}

void SourceLimit::Slot::release() {
  if (auto e = std::move(entry_)) e->owner->give_back(*e);
}

bool SourceLimit::Slot::keep() { return entry_ && entry_->owner->keep(*entry_); }

void SourceLimit::Slot::tie(Slot& other) {
  if (!entry_ || !other.entry_) return;
  {
    std::lock_guard lock(entry_->owner->m_);
    entry_->tied = other.entry_;
  }
  std::lock_guard lock(other.entry_->owner->m_);
  other.entry_->tied = entry_;
}

core::Duration opening_time(core::Duration full, std::size_t held, std::size_t total) {
  if (total == 0 || held <= total / 2) return full;
  const std::size_t free = total - std::min(held, total);
  const core::Duration least = full / 5;
  // From `full` at half the places down to `least` with all of them held.
  const auto left = full * static_cast<std::int64_t>(free) / static_cast<std::int64_t>(total - total / 2);
  return std::max(least, std::chrono::duration_cast<core::Duration>(left));
}

// ---- the relay service

// The bytes all clients' queues hold, against the config's budget.
struct RelayServer::QueueBudget {
  std::atomic<std::size_t> held{0};
  std::size_t max = 0, floor = 0;
};

struct RelayServer::Client : std::enable_shared_from_this<RelayServer::Client> {
  std::unique_ptr<ByteStream> stream;
  core::Executor strand;  // the link's; set before anything is queued
  PublicKey key{};
  bool logged_in = false;
  SourceLimit::Slot place;    // among the links of its address
  SourceLimit::Slot opening;  // among the links not logged in yet; given back at login
  std::shared_ptr<QueueBudget> budget;
  std::mutex m;
  // Whole frames waiting to be written, back to back: one write takes them
  // all. Its size is what the queue limit counts.
  std::vector<std::uint8_t> out;
  // Bytes queued or being written, counted in the budget; under m.
  std::size_t charged = 0;
  std::atomic<bool> closed{false};  // set under m
  bool writing = false;             // the writer runs; under m
  std::vector<std::uint8_t> spare;  // the inline writer's buffer, kept; the writer's turn held
  std::size_t in_flight = 0;        // charged bytes the stream holds; the writer's turn held
  // The writer task; cancelled and awaited when the link ends, so a client
  // that stopped reading cannot keep it (and the link) alive.
  core::TaskGroup writer;
  // Who sent to this client lately; under m.
  KeyTimes senders;
  // Its senders were taken to be told it left: a sender that found it just
  // before is told by its own forward instead. Under m.
  bool departed = false;
  // When this client was last told a destination is gone; its reader's own.
  KeyTimes gone_told;
  // What its probes carry, set at the login; a probe without it is not the
  // node's (or was seen on the way).
  relay::ProbeCookie cookie{};
  // Probes answered in the current window; under m.
  core::SteadyTime probe_window{};
  std::size_t probe_answers = 0;

  // Queues a frame without starting the writer; false when the queue is
  // full (the frame is dropped). m held.
  bool append_locked(Frame type, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t limit) {
    const std::size_t n = relay::frame_size(a.size() + b.size());
    if (closed.load(std::memory_order_relaxed) || out.size() + n > limit) return false;
    if (budget->held.load(std::memory_order_relaxed) + n > budget->max && charged + n > budget->floor) return false;
    relay::append_frame(out, type, a, b);
    charged += n;
    budget->held.fetch_add(n, std::memory_order_relaxed);
    return true;
  }
  // Bytes written or dropped leave the budget. m held.
  void uncharge_locked(std::size_t n) {
    n = std::min(n, charged);
    charged -= n;
    budget->held.fetch_sub(n, std::memory_order_relaxed);
  }
  void uncharge(std::size_t n) {
    std::lock_guard lock(m);
    uncharge_locked(n);
  }
  ~Client() {
    if (budget) budget->held.fetch_sub(charged, std::memory_order_relaxed);
  }
  // Queues a frame and starts the writer.
  bool push(Frame type, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t limit) {
    bool start = false;
    {
      std::lock_guard lock(m);
      if (!append_locked(type, a, b, limit)) return false;
      start = take_turn_locked();
    }
    if (start) write_soon();
    return true;
  }
  void shut() {
    bool start = false;
    {
      std::lock_guard lock(m);
      closed = true;
      start = take_turn_locked();
    }
    if (start) write_soon();
  }
  // The writer's turn, unless the writer runs: then it takes what was queued
  // meanwhile itself. m held.
  bool take_turn_locked() { return !std::exchange(writing, true); }
  // Runs the writer, the turn taken. Dispatched, not posted: when the
  // link's strand is free the frames leave on this very thread, without
  // waking another one (a packet through the relay crosses two links), and
  // while the socket has room without a writer task either.
  void write_soon() {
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
        uncharge(batch.size());
        break;
      case ByteStream::TryWrite::Pending:
        // The stream holds the rest: still charged until it is out.
        in_flight = batch.size();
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
        uncharge_locked(charged);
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
    if (tail) {
      const bool sent = (co_await c->stream->write_all({})).has_value();
      std::lock_guard lock(c->m);
      c->uncharge_locked(std::exchange(c->in_flight, 0));
      if (!sent) {
        c->closed = true;
        c->out.clear();
        c->uncharge_locked(c->charged);
        c->stream->close();
        co_return;
      }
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
      const bool sent = (co_await c->stream->write_all(batch)).has_value();
      c->uncharge(batch.size());
      if (!sent) {
        std::lock_guard lock(c->m);
        c->closed = true;  // refuses more frames; the writer stays "running"
        c->out.clear();
        c->uncharge_locked(c->charged);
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

// Packets a client sent in one read, forwarded together: one look-up and one
// append per run of packets to the same destination.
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
    : cfg_(std::move(config)),
      clock_(cfg_.clock ? cfg_.clock : &core::system_clock()),
      links_(SourceLimit::make({cfg_.max_per_address, cfg_.max_per_network, cfg_.max_clients})),
      unauthed_(SourceLimit::make({cfg_.max_unauthed_per_address, cfg_.max_unauthed_per_network, cfg_.max_unauthed})),
      budget_(std::make_shared<QueueBudget>()) {
  budget_->max = cfg_.queues_bytes;
  budget_->floor = cfg_.queue_floor;
}

RelayServer::~RelayServer() = default;

RelayServer::Shard& RelayServer::shard_of(const PublicKey& key) const {
  // A key is a curve point's encoding: its first bytes are as good as random.
  return shards_[(key[0] | static_cast<std::size_t>(key[1]) << 8) % k_shards];
}

std::shared_ptr<RelayServer::Client> RelayServer::find(const PublicKey& key) const {
  auto& shard = shard_of(key);
  std::lock_guard lock(shard.m);
  auto it = shard.clients.find(key);
  return it == shard.clients.end() ? nullptr : it->second;
}

bool RelayServer::has_client(const PublicKey& key) const { return find(key) != nullptr; }

RelayStats RelayServer::stats() const {
  RelayStats s;
  s.clients = logged_in_.load(std::memory_order_relaxed);
  s.packets = packets_.load(std::memory_order_relaxed);
  s.bytes = bytes_.load(std::memory_order_relaxed);
  s.dropped = dropped_.load(std::memory_order_relaxed);
  s.gone = gone_.load(std::memory_order_relaxed);
  s.refused = refused_.load(std::memory_order_relaxed);
  s.probes = probes_.load(std::memory_order_relaxed);
  s.links = links_->held();
  s.queued = budget_->held.load(std::memory_order_relaxed);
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
  c->budget = budget_;
  // One address cannot take the places every node needs, logged in or not,
  // and until it logs in a link gives its places up to a newcomer from a
  // network that holds fewer.
  const auto from = c->stream->remote().address();
  auto evict = [weak = std::weak_ptr<Client>(c)] {
    if (auto link = weak.lock()) link->shut();
  };
  c->place = links_->take(from, evict);
  if (c->place) c->opening = unauthed_->take(from, evict);
  c->place.tie(c->opening);
  if (!c->place || !c->opening) {
    refused_.fetch_add(1, std::memory_order_relaxed);
    c->stream->close();
    co_return;
  }
  {
    std::lock_guard lock(mx_);
    std::erase_if(all_, [](auto& w) { return w.expired(); });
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
  core::Duration limit = opening_time(cfg_.auth_timeout, unauthed_->held(), cfg_.max_unauthed);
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
        // Logged in, the link keeps its place; unless it lost it just now.
        c->opening.release();
        if (!c->place.keep()) co_return;
        std::shared_ptr<Client> replaced;
        c->key = key;
        c->logged_in = true;
        // Set before the link can be found by its key, where probes look.
        std::vector<asio::ip::udp::endpoint> probe_at;
        {
          std::lock_guard lock(mx_);
          probe_at = probe_at_;
        }
        if (!probe_at.empty()) randombytes_buf(c->cookie.data(), c->cookie.size());
        {
          auto& shard = shard_of(key);
          std::lock_guard lock(shard.m);
          auto& slot = shard.clients[key];
          replaced = std::move(slot);
          slot = c;
        }
        if (!replaced) logged_in_.fetch_add(1, std::memory_order_relaxed);
        // The same node logged in again: its old link is stale.
        if (replaced) replaced->shut();
        c->push(Frame::Ok, {}, {}, cfg_.queue_bytes);
        if (!probe_at.empty()) {
          c->push(Frame::ProbeAt, relay::probe_at_payload(c->cookie, probe_at), {}, cfg_.queue_bytes);
        }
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
  std::uint64_t packets = 0, bytes = 0, dropped = 0, gone = 0;
  // A run of packets to one key takes one look-up.
  std::shared_ptr<Client> dest;
  const PublicKey* dest_key = nullptr;
  for (auto& s : sends.items) {
    if (dest_key == nullptr || *dest_key != s.to) {
      dest_key = &s.to;
      dest = find(s.to);
      // Tell the sender, at most once a second per destination.
      if (!dest && !from.gone_told.fresh(s.to, now, k_gone_interval) &&
          from.gone_told.note(s.to, now, k_gone_interval)) {
        ++gone;
        s.gone = true;
      }
    }
    if (dest && blocked) {
      ++dropped;
      continue;
    }
    s.dest = dest;
  }
  for (std::size_t i = 0; i < sends.items.size();) {
    auto& s = sends.items[i];
    if (!s.dest) {
      if (s.gone) from.push(Frame::PeerGone, s.to, {}, cfg_.queue_bytes);
      ++i;
      continue;
    }
    // A run of packets to one destination: one lock and one start of its writer.
    auto keep = s.dest;
    Client& to = *keep;
    bool start = false;
    bool departed = false;
    {
      std::lock_guard lock(to.m);
      departed = to.departed;
      if (!departed) (void)to.senders.note(from.key, now, cfg_.gone_window);
      bool any = false;
      for (; i < sends.items.size() && sends.items[i].dest.get() == &to; ++i) {
        if (departed) continue;
        auto& p = sends.items[i];
        if (to.append_locked(Frame::Recv, from.key, p.packet, cfg_.queue_bytes)) {
          ++packets;
          bytes += p.packet.size();
          any = true;
        } else {
          ++dropped;
        }
      }
      start = any && to.take_turn_locked();
    }
    if (start) to.write_soon();
    // It left between the look-up and now, too late to find this sender.
    if (departed && !from.gone_told.fresh(to.key, now, k_gone_interval) &&
        from.gone_told.note(to.key, now, k_gone_interval)) {
      ++gone;
      from.push(Frame::PeerGone, to.key, {}, cfg_.queue_bytes);
    }
  }
  sends.items.clear();
  if (packets > 0) {
    packets_.fetch_add(packets, std::memory_order_relaxed);
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
  }
  if (dropped > 0) dropped_.fetch_add(dropped, std::memory_order_relaxed);
  if (gone > 0) gone_.fetch_add(gone, std::memory_order_relaxed);
}

void RelayServer::take_probe(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> datagram) {
  auto p = relay::parse_probe(datagram);
  if (!p) return;
  auto c = find(p->key);
  // Never told a cookie (no probe port when it logged in): all zero, which
  // no probe may match.
  if (!c || sodium_is_zero(c->cookie.data(), c->cookie.size()) ||
      sodium_memcmp(c->cookie.data(), p->cookie.data(), p->cookie.size()) != 0) {
    return;
  }
  const auto now = clock_->now();
  {
    std::lock_guard lock(c->m);
    if (c->probe_window == core::SteadyTime{} || now - c->probe_window >= cfg_.probe_window) {
      c->probe_window = now;
      c->probe_answers = 0;
    }
    if (c->probe_answers >= cfg_.probe_answers) return;
    ++c->probe_answers;
  }
  // A socket of both families shows an IPv4 sender as a mapped address.
  auto seen = from;
  if (seen.address().is_v6() && seen.address().to_v6().is_v4_mapped()) {
    seen = {asio::ip::make_address_v4(asio::ip::v4_mapped, seen.address().to_v6()), seen.port()};
  }
  if (c->push(Frame::SeenAt, relay::seen_at_payload(p->token, seen), {}, cfg_.queue_bytes)) {
    probes_.fetch_add(1, std::memory_order_relaxed);
  }
}

void RelayServer::probe_port_opened(const asio::ip::udp::endpoint& at) {
  std::lock_guard lock(mx_);
  if (std::find(probe_at_.begin(), probe_at_.end(), at) == probe_at_.end()) probe_at_.push_back(at);
}

void RelayServer::probe_port_closed(const asio::ip::udp::endpoint& at) {
  std::lock_guard lock(mx_);
  std::erase(probe_at_, at);
}

void RelayServer::left(const std::shared_ptr<Client>& c) {
  if (!c->logged_in) return;
  {
    auto& shard = shard_of(c->key);
    std::lock_guard lock(shard.m);
    auto it = shard.clients.find(c->key);
    if (it == shard.clients.end() || it->second != c) return;  // replaced by a newer login
    shard.clients.erase(it);
  }
  logged_in_.fetch_sub(1, std::memory_order_relaxed);
  std::vector<PublicKey> recent;
  {
    const auto now = clock_->now();
    std::lock_guard lock(c->m);
    c->departed = true;
    for (auto& [k, when] : c->senders.at) {
      if (now - when <= cfg_.gone_window) recent.push_back(k);
    }
  }
  std::vector<std::shared_ptr<Client>> tell;
  for (const auto& k : recent) {
    if (auto s = find(k)) tell.push_back(std::move(s));
  }
  gone_.fetch_add(tell.size(), std::memory_order_relaxed);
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
  std::shared_ptr<SourceLimit> opening;  // connections not past their head yet
  std::atomic<bool> stopped{false};
  explicit State(core::Executor e) : ex(e), strand(asio::make_strand(e)), acceptor(strand) {}
};

namespace {

// The socket of a connection before its head is in, for giving its place to
// a newcomer: shut down (which ends whatever read the connection waits in),
// never after it is closed, when its number may be another's.
struct OpeningSocket {
  static constexpr int k_forgotten = -1, k_busy = -2;
  std::atomic<int> fd;
  explicit OpeningSocket(int f) : fd(f) {}
  // Waits for a shut_down that runs now.
  void forget() {
    for (int f = fd.load();;) {
      if (f == k_busy) {
        fd.wait(k_busy);
        f = fd.load();
      } else if (fd.compare_exchange_weak(f, k_forgotten)) {
        return;
      }
    }
  }
  void shut_down() {
    int f = fd.load();
    while (f >= 0 && !fd.compare_exchange_weak(f, k_busy)) {
    }
    if (f < 0) return;
    ::shutdown(f, SHUT_RDWR);
    fd.store(f);
    fd.notify_all();
  }
};

// A connection until the end of its request head: the stream, and every
// byte read so far in `bytes` with the head ending at `head_end`. Null when
// it ends or breaks first.
core::Task<std::unique_ptr<ByteStream>> open_conn(std::shared_ptr<RelayListener::State> s, asio::ip::tcp::socket sock,
                                                  std::vector<std::uint8_t>* bytes, std::size_t* head_end,
                                                  OpeningSocket* opening) {
  // Before the socket is closed (parameters go after the locals).
  struct Forget {
    OpeningSocket* opening;
    ~Forget() { opening->forget(); }
  } forget{opening};
  // Nothing is set up for a connection that has sent nothing yet: an idle
  // one costs its socket and these frames, not a TLS session and buffers.
  auto [ec] = co_await sock.async_wait(asio::ip::tcp::socket::wait_read, core::use_tuple);
  if (ec) co_return nullptr;
  std::unique_ptr<ByteStream> stream;
  if (s->tls) {
    auto r = co_await detail::accept_tls(std::move(sock), s->tls);
    if (!r) co_return nullptr;
    stream = std::move(*r);
  } else {
    auto r = detail::wrap_plain(std::move(sock));
    if (!r) co_return nullptr;
    stream = std::move(*r);
  }
  std::vector<std::uint8_t> chunk(4096);
  while (bytes->size() < relay::k_max_head) {
    auto n = co_await stream->read_some(chunk);
    if (!n || *n == 0) break;
    bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
    if (auto e = relay::head_end(*bytes)) {
      *head_end = *e;
      co_return stream;
    }
  }
  stream->close();
  co_return nullptr;
}

core::Task<void> handle_conn(std::shared_ptr<RelayListener::State> s, asio::ip::tcp::socket sock,
                             SourceLimit::Slot opening, std::shared_ptr<OpeningSocket> fd) {
  std::vector<std::uint8_t> bytes;
  std::size_t head_end = 0;
  // One deadline for the handshake and the head together, shorter while
  // the places fill: idle connections give them back sooner.
  const auto limit = opening_time(s->cfg.head_timeout, s->opening->held(), s->cfg.max_opening);
  auto opened =
      co_await core::with_timeout(*s->clock, limit, open_conn(s, std::move(sock), &bytes, &head_end, fd.get()));
  opening.release();
  if (!opened || !*opened) co_return;
  auto stream = std::move(*opened);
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
    asio::error_code rec;
    auto from = sock.remote_endpoint(rec);
    // Its place may go to a newcomer until its head is in. No task waits for
    // that: an idle connection stays cheap.
    auto fd = std::make_shared<OpeningSocket>(sock.native_handle());
    auto slot = rec ? SourceLimit::Slot() : s->opening->take(from.address(), [fd] { fd->shut_down(); });
    if (!slot) {
      // Over a cap: closed before anything is spent on it.
      sock.close(rec);
      continue;
    }
    core::spawn(strand, handle_conn(s, std::move(sock), std::move(slot), std::move(fd)));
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
  s->opening = SourceLimit::make({s->cfg.max_opening_per_source, s->cfg.max_opening_per_network, s->cfg.max_opening,
                                  s->cfg.opening_floor, s->cfg.opening_tie, s->cfg.opening_new_networks});
  if (s->cfg.tls) {
    ZAVC_ASSIGN_OR_RETURN(s->tls, detail::server_credentials(*s->cfg.tls));
  }
  asio::error_code ec;
  s->acceptor.open(s->cfg.bind.protocol(), ec);
  if (!ec) s->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s->acceptor.bind(s->cfg.bind, ec);
  if (!ec) s->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return fail(Error("не удалось открыть порт " + std::to_string(s->cfg.bind.port()), system_reason(ec)));
  }
  core::spawn(s->strand, accept_loop(s));
  return std::unique_ptr<RelayListener>(new RelayListener(std::move(s)));
}

RelayListener::~RelayListener() { stop(); }

std::size_t RelayListener::opening() const { return s_->opening->held(); }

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

// ---- the probe port ----

struct RelayProbePort::State {
  std::shared_ptr<RelayServer> server;
  asio::ip::udp::socket sock;
  asio::ip::udp::endpoint local;
  std::atomic<bool> stopped{false};
  State(core::Executor strand, std::shared_ptr<RelayServer> s) : server(std::move(s)), sock(strand) {}
};

namespace {
core::Task<void> probe_loop(std::shared_ptr<RelayProbePort::State> s) {
  // A probe is small; anything larger is no probe, read short and dropped.
  std::array<std::uint8_t, relay::k_probe_size + 1> buf{};
  for (;;) {
    asio::ip::udp::endpoint from;
    auto [ec, n] = co_await s->sock.async_receive_from(asio::buffer(buf), from, core::use_tuple);
    if (s->stopped || ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
    // Errors of earlier sends (ICMP) or a truncated datagram: the next one.
    if (ec) continue;
    s->server->take_probe(from, std::span(buf.data(), n));
  }
}
}  // namespace

Result<std::unique_ptr<RelayProbePort>> RelayProbePort::start(core::Executor ex, asio::ip::udp::endpoint bind,
                                                              std::shared_ptr<RelayServer> server) {
  auto s = std::make_shared<State>(asio::make_strand(ex), std::move(server));
  asio::error_code ec;
  s->sock.open(bind.protocol(), ec);
  if (!ec && bind.address().is_v6()) s->sock.set_option(asio::ip::v6_only(true), ec);
  if (!ec) s->sock.bind(bind, ec);
  if (!ec) s->local = s->sock.local_endpoint(ec);
  if (ec) return fail(Error("не удалось открыть UDP-порт " + std::to_string(bind.port()), system_reason(ec)));
  s->server->probe_port_opened(s->local);
  core::spawn(s->sock.get_executor(), probe_loop(s));
  return std::unique_ptr<RelayProbePort>(new RelayProbePort(std::move(s)));
}

RelayProbePort::~RelayProbePort() { stop(); }

asio::ip::udp::endpoint RelayProbePort::local_endpoint() const { return s_->local; }

void RelayProbePort::stop() {
  if (s_->stopped.exchange(true)) return;
  s_->server->probe_port_closed(s_->local);
  asio::post(s_->sock.get_executor(), [s = s_] {
    asio::error_code ec;
    s->sock.close(ec);
  });
}

}  // namespace zavc::p2p
