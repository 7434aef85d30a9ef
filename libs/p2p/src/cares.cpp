// The standard fallback resolver: c-ares, one channel per lookup on the
// blocking pool (c-ares 1.18 channels are not thread-safe), and a small
// cache shared by every holder of the resolver.
#include <ares.h>
#include <arpa/nameser.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <variant>

#include <fmt/format.h>

#include "zavc/core/sync.hpp"
#include "zavc/p2p/resolver.hpp"

namespace zavc::p2p {
namespace {

// Answers A, AAAA and TXT lookups, from the cache while an entry is fresh, otherwise through
// c-ares. A lookup takes the cache mutex briefly, hands run_query to the blocking pool and waits
// for the answer on a oneshot channel. run_query drives its channel with poll until on_answer has
// filled the Query on its stack. The record type picks both the parser and the variant
// alternative, so it must match the type the caller takes out of the Answer.
constexpr auto k_cache_ttl = std::chrono::seconds(60);

using V4 = std::vector<asio::ip::address_v4>;
using V6 = std::vector<asio::ip::address_v6>;
using Txt = std::vector<TxtRecord>;
using Answer = std::variant<V4, V6, Txt>;

struct Query {
  int type = 0;
  bool done = false;
  int status = ARES_SUCCESS;
  Answer answer;
};

// Runs inside ares_query, ares_process_fd or ares_destroy, on the thread that runs run_query, so
// Query needs no lock. A reply that fails to parse replaces the status, and run_query reports
// that.
void on_answer(void* arg, int status, int, unsigned char* abuf, int alen) {
  auto* q = static_cast<Query*>(arg);
  q->done = true;
  q->status = status;
  if (status != ARES_SUCCESS) return;
  if (q->type == ns_t_a) {
    ares_addrttl ttls[64];
    // n goes in as the room in ttls and comes back as the count filled; addresses beyond 64 are
    // dropped.
    int n = 64;
    q->status = ares_parse_a_reply(abuf, alen, nullptr, ttls, &n);
    V4 out;
    for (int i = 0; q->status == ARES_SUCCESS && i < n; ++i) {
      asio::ip::address_v4::bytes_type b;
      // Both sides hold the address in network byte order, so no swap is needed.
      std::memcpy(b.data(), &ttls[i].ipaddr, 4);
      out.emplace_back(b);
    }
    q->answer = std::move(out);
  } else if (q->type == ns_t_aaaa) {
    ares_addr6ttl ttls[64];
    int n = 64;
    q->status = ares_parse_aaaa_reply(abuf, alen, nullptr, ttls, &n);
    V6 out;
    for (int i = 0; q->status == ARES_SUCCESS && i < n; ++i) {
      asio::ip::address_v6::bytes_type b;
      std::memcpy(b.data(), &ttls[i].ip6addr, 16);
      out.emplace_back(b);
    }
    q->answer = std::move(out);
  } else {
    ares_txt_ext* txt = nullptr;
    q->status = ares_parse_txt_reply_ext(abuf, alen, &txt);
    Txt out;
    for (ares_txt_ext* t = txt; t; t = t->next) {
      // A TXT record may come as several strings, and record_start marks the first of each record:
      // chunks a (start), b, c (start) give {a, b} and {c}. The empty check keeps back() valid.
      if (t->record_start || out.empty()) out.emplace_back();
      out.back().emplace_back(t->txt, t->txt + t->length);
    }
    if (txt) ares_free_data(txt);
    q->answer = std::move(out);
  }
}

Result<Answer> run_query(const std::string& host, int type) {
  // Initialised once, even with concurrent first calls; a failure is kept and returned to later
  // queries too.
  static const int init = ares_library_init(ARES_LIB_INIT_ALL);
  if (init != ARES_SUCCESS) return fail(fmt::format("DNS: {}", ares_strerror(init)));
  ares_channel ch = nullptr;
  ares_options opts{};
  opts.timeout = 2000;
  opts.tries = 2;
  int rv = ares_init_options(&ch, &opts, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
  if (rv != ARES_SUCCESS) return fail(fmt::format("DNS: {}", ares_strerror(rv)));
  Query q;
  q.type = type;
  ares_query(ch, host.c_str(), ns_c_in, type, on_answer, &q);
  // ares_query may already have called back, in which case nothing is polled.
  while (!q.done) {
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    int mask = ares_getsock(ch, socks, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    nfds_t n = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short ev = 0;
      if (ARES_GETSOCK_READABLE(mask, i)) ev |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(mask, i)) ev |= POLLOUT;
      if (ev) fds[n++] = {socks[i], ev, 0};
    }
    if (n == 0) break;
    timeval tv{};
    timeval* tvp = ares_timeout(ch, nullptr, &tv);
    // For example 1 s and 500000 us give 1500 ms.
    int ms = tvp ? static_cast<int>(tvp->tv_sec * 1000 + tvp->tv_usec / 1000) : 1000;
    if (::poll(fds, n, ms) <= 0) {
      ares_process_fd(ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // lets c-ares handle its time-outs
      continue;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // Errors and hang-ups count as readable, so c-ares meets the failure when it reads.
      // ARES_SOCKET_BAD marks a direction that is not ready.
      ares_process_fd(ch, (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD,
                      (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD);
    }
  }
  // Must come while q is alive: a query still open gets its callback from here.
  ares_destroy(ch);
  if (!q.done) return fail("DNS не ответил");
  if (q.status == ARES_ENOTFOUND || q.status == ARES_ENODATA) return fail("имя не найдено: " + host);
  if (q.status != ARES_SUCCESS) return fail(fmt::format("DNS: {}", ares_strerror(q.status)));
  return q.answer;
}

class CaresResolver final : public DnsResolver, public std::enable_shared_from_this<CaresResolver> {
 public:
  core::Task<Result<V4>> lookup_ipv4(std::string host) override { return lookup<V4>(std::move(host), ns_t_a); }
  core::Task<Result<V6>> lookup_ipv6(std::string host) override { return lookup<V6>(std::move(host), ns_t_aaaa); }
  core::Task<Result<Txt>> lookup_txt(std::string host) override { return lookup<Txt>(std::move(host), ns_t_txt); }

  // Leaves the generation alone, so a lookup under way may still store its answer afterwards;
  // reset prevents that.
  void clear_cache() override {
    std::lock_guard lock(m_);
    cache_.clear();
  }
  void reset() override {
    // Lookups under way finish on their own channels; their answers are
    // not cached once the generation moved on.
    std::lock_guard lock(m_);
    cache_.clear();
    ++generation_;
  }
  std::string describe() const override {
    std::lock_guard lock(m_);
    return fmt::format("CaresResolver {{ cached: {}, generation: {} }}", cache_.size(), generation_);
  }

 private:
  template <class T>
  core::Task<Result<T>> lookup(std::string host, int type) {
    // Keeps the resolver alive across the waits below.
    auto self = shared_from_this();
    auto key = std::make_pair(type, host);
    std::uint64_t gen;
    {
      std::lock_guard lock(self->m_);
      auto it = self->cache_.find(key);
      if (it != self->cache_.end() && std::chrono::steady_clock::now() < it->second.first) {
        co_return std::get<T>(it->second.second);
      }
      // Read under the same lock as the miss: if it is 3 here and reset makes it 4, the caller
      // still gets the answer but the cache does not.
      gen = self->generation_;
    }
    auto [tx, rx] = core::Oneshot<Result<Answer>>::make();
    // Captures no resolver state, so the pool thread never touches the cache.
    auto job = [tx = std::move(tx), host, type]() mutable { tx.send(run_query(host, type)); };
    auto ex = co_await asio::this_coro::executor;
    if (!core::blocking_pool_of(ex).submit(std::move(job))) co_return fail("DNS недоступен");
    auto got = co_await rx.recv();
    if (!got) co_return fail("DNS недоступен");
    // Failures are not cached; the next call asks again.
    if (!*got) co_return fail(std::move(*got).error());
    {
      std::lock_guard lock(self->m_);
      // Copies the answer, since the return below moves from it.
      if (self->generation_ == gen) self->cache_[key] = {std::chrono::steady_clock::now() + k_cache_ttl, **got};
    }
    co_return std::get<T>(std::move(**got));
  }

  mutable std::mutex m_;
  std::map<std::pair<int, std::string>, std::pair<std::chrono::steady_clock::time_point, Answer>> cache_;
  std::uint64_t generation_ = 0;
};

}  // namespace

std::shared_ptr<DnsResolver> make_standard_resolver() { return std::make_shared<CaresResolver>(); }

}  // namespace zavc::p2p
