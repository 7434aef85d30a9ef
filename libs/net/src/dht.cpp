// The fallback mode's DHT node over libtorrent's Mainline DHT. libtorrent runs
// its own network thread; its alerts are drained on this node's strand, and
// that thread never holds a strong reference to the node (so the session is
// never torn down from inside itself).
#include "zavc/net/dht.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "zavc/core/log.hpp"
#include "zavc/p2p/key.hpp"
#include "zavc/sign/dht_item.hpp"
#include "lt_session.hpp"

namespace zavc::net::dht {

using namespace asio::experimental::awaitable_operators;

namespace {

constexpr const char* k_log = "zavc_net::dht";
constexpr const char* k_lib_log = "libtorrent";

struct Lookup {
  std::array<char, 32> key{};
  std::int64_t seq = -1;
  std::vector<p2p::UdpAddr> addrs;
  bool done = false;
  core::Notify wake;
};

std::array<char, 32> lt_key(const sign::Key32& k) {
  std::array<char, 32> out{};
  std::memcpy(out.data(), k.data(), 32);
  return out;
}

// What libtorrent's thread may touch: it posts the drain to the strand while
// the gate is open. Closed when the DHT is dropped, so that thread never
// posts to a runtime that is going away.
struct NotifyGate {
  std::mutex mutex;
  bool open = true;
  std::function<void()> post;
  void notify() {
    std::lock_guard lock(mutex);
    if (open) post();
  }
  void close() {
    std::lock_guard lock(mutex);
    open = false;
  }
};

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) {
    if (!out.empty()) out += ",";
    out += s;
  }
  return out;
}

}  // namespace

struct Dht::Impl {
  core::Executor strand;
  std::shared_ptr<const sign::DeviceKey> key;
  DhtOptions options;
  core::Clock* clock = nullptr;
  std::shared_ptr<NotifyGate> gate = std::make_shared<NotifyGate>();
  std::unique_ptr<lt_wall::Session> session;

  ~Impl() { gate->close(); }

  std::mutex mutex;
  std::vector<std::shared_ptr<Lookup>> lookups;
  std::vector<p2p::UdpAddr> addrs;
  bool have_addrs = false;
  bool published = false;
  std::uint16_t port = 0;
  std::optional<std::string> listen_error;
  core::Notify listening;
  core::Notify kick;
  std::atomic<bool> stopped{false};

  void drain() {
    if (stopped || !session) return;
    auto ev = session->pop();
    for (auto& item : ev.items) on_item(item);
    for (int stored : ev.puts) {
      ZLOG_DEBUG(k_log, "DHT: адреса опубликованы", log::kv("nodes", stored));
      std::lock_guard lock(mutex);
      published = stored > 0;
    }
    for (const auto& e : ev.errors) ZLOG_ERROR(k_lib_log, "ошибка DHT", log::kv("error", e));
    for (const auto& e : ev.listen_errors) ZLOG_ERROR(k_lib_log, "DHT: не удалось открыть порт", log::kv("error", e));
    if (ev.udp_port || !ev.listen_errors.empty()) {
      std::lock_guard lock(mutex);
      if (ev.udp_port && port == 0) port = *ev.udp_port;
      if (!ev.listen_errors.empty() && !listen_error) listen_error = ev.listen_errors.front();
      listening.notify_one();
    }
    if (ev.bootstrapped) {
      ZLOG_DEBUG(k_log, "DHT: начальные узлы найдены");
      kick.notify_one();
    }
  }

  void on_item(const lt_wall::Item& m) {
    if (m.salt != k_salt) return;
    sign::Key32 k{};
    std::memcpy(k.data(), m.key.data(), 32);
    // libtorrent checks the signature as well; this check is ours and strict.
    std::optional<std::vector<p2p::UdpAddr>> addrs;
    if (!m.value.empty() &&
        sign::dht_item::verify(k, m.salt, m.seq, m.value,
                               sign::ByteView(reinterpret_cast<const std::uint8_t*>(m.signature.data()), 64))) {
      addrs = decode_addrs(m.value);
    }
    std::lock_guard lock(mutex);
    for (auto& l : lookups) {
      if (l->key != m.key) continue;
      if (addrs && m.seq > l->seq) {
        l->seq = m.seq;
        l->addrs = *addrs;
      }
      if (m.authoritative) {
        l->done = true;
        l->wake.notify_one();
      }
    }
  }

  void put() {
    std::vector<p2p::UdpAddr> now;
    {
      std::lock_guard lock(mutex);
      now = addrs;
      published = false;
    }
    auto device = key;
    auto signer = [device](const std::string& salt, std::int64_t seq, const std::string& value) {
      return sign::dht_item::sign(*device, salt, seq, value);
    };
    session->put(lt_key(device->public_key()), std::string(k_salt), encode_addrs(now), clock->unix_ms(), signer);
  }
};

core::Task<Result<std::shared_ptr<Dht>>> Dht::start(core::Executor ex, core::TaskGroup& tasks,
                                                    std::shared_ptr<const sign::DeviceKey> key, DhtOptions options) {
  if (!key) co_return fail("нет ключа устройства");
  auto impl = std::make_shared<Impl>();
  impl->strand = asio::make_strand(ex);
  impl->key = std::move(key);
  impl->clock = options.clock ? options.clock : &core::system_clock();
  impl->options = std::move(options);
  std::weak_ptr<Impl> weak = impl;
  auto strand = impl->strand;
  lt_wall::Settings settings{impl->options.listen, join(impl->options.bootstrap), impl->options.private_network};
  std::string error;
  impl->gate->post = [weak, strand] {
    asio::post(strand, [weak] {
      if (auto s = weak.lock()) s->drain();
    });
  };
  impl->session = lt_wall::Session::create(
      settings, [gate = impl->gate] { gate->notify(); }, &error);
  if (!impl->session) co_return fail("DHT не запустился: " + error);
  // Alerts posted before the notify was in place.
  impl->gate->notify();

  auto bound = [](std::shared_ptr<Impl> s) -> core::Task<void> {
    for (;;) {
      {
        std::lock_guard lock(s->mutex);
        if (s->port != 0 || s->listen_error) co_return;
      }
      co_await s->listening.wait();
    }
  };
  co_await core::with_timeout(*impl->clock, std::chrono::seconds(5), bound(impl));
  {
    std::lock_guard lock(impl->mutex);
    if (impl->port == 0) {
      co_return fail(impl->listen_error ? "DHT: не удалось открыть порт: " + *impl->listen_error
                                        : std::string("DHT: порт не открылся за 5 с"));
    }
  }
  ZLOG_INFO(k_log, "DHT запущен", log::kv("port", impl->port),
            log::kv("key", p2p::key_prefix(impl->key->public_key())));

  // The publisher: on every kick (new addresses, bootstrap) and after each
  // period, stores the current addresses; retries sooner while unstored.
  auto publisher = [](std::weak_ptr<Impl> weak) -> core::Task<void> {
    bool due = true;  // kicked, or a republish period ended
    for (;;) {
      auto s = weak.lock();
      if (!s || s->stopped) co_return;
      bool ready, stored;
      {
        std::lock_guard lock(s->mutex);
        ready = s->have_addrs;
        stored = s->published;
      }
      if (ready && (due || !stored)) {
        s->put();
        stored = false;
      }
      const bool retrying = ready && !stored;
      // The node stays alive over the wait; stopping it kicks this loop.
      auto woke = co_await (s->kick.wait() || s->clock->sleep(retrying ? s->options.retry : s->options.republish));
      due = woke.index() == 0 || !retrying;
    }
  };
  tasks.spawn(impl->strand, publisher(impl));
  co_return std::make_shared<Dht>(std::move(impl));
}

Dht::Dht(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Dht::~Dht() {
  impl_->gate->close();
  impl_->stopped = true;
  impl_->kick.notify_one();
  std::lock_guard lock(impl_->mutex);
  for (auto& l : impl_->lookups) {
    l->done = true;
    l->wake.notify_one();
  }
}

std::uint16_t Dht::udp_port() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->port;
}

void Dht::publish(std::vector<p2p::UdpAddr> addrs) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->addrs = std::move(addrs);
    impl_->have_addrs = true;
    impl_->published = false;
  }
  impl_->kick.notify_one();
}

bool Dht::published() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->published;
}

core::Task<std::vector<p2p::UdpAddr>> Dht::lookup(sign::Key32 key, core::Duration limit) {
  auto impl = impl_;
  auto l = std::make_shared<Lookup>();
  l->key = lt_key(key);
  {
    std::lock_guard lock(impl->mutex);
    impl->lookups.push_back(l);
  }
  asio::post(impl->strand, [impl, k = l->key] {
    if (!impl->stopped) impl->session->get(k, std::string(k_salt));
  });
  auto until_done = [](std::shared_ptr<Impl> s, std::shared_ptr<Lookup> l) -> core::Task<void> {
    for (;;) {
      {
        std::lock_guard lock(s->mutex);
        if (l->done) co_return;
      }
      co_await l->wake.wait();
    }
  };
  co_await core::with_timeout(*impl->clock, limit, until_done(impl, l));
  std::lock_guard lock(impl->mutex);
  std::erase(impl->lookups, l);
  if (!l->addrs.empty()) {
    ZLOG_INFO(k_log, "DHT: адреса найдены", log::kv("key", p2p::key_prefix(key)), log::kv("count", l->addrs.size()));
  }
  co_return l->addrs;
}

core::Task<void> publish_addresses(std::weak_ptr<Dht> dht, core::Watch<std::vector<p2p::UdpAddr>>::Receiver addrs) {
  for (;;) {
    {
      auto d = dht.lock();
      if (!d) co_return;
      d->publish(addrs.get_and_update());
    }
    if (!co_await addrs.changed()) co_return;
  }
}

}  // namespace zavc::net::dht
