/*
 * Decides when a login or a registration may go ahead, and runs password hashes on a small fixed
 * set of threads. begin_login either returns a wait or charges the try as a failure in advance,
 * and login_succeeded takes that charge back. The failure tables, the tries and the registration
 * limiter share mutex_, while the hash queue has hash_mutex_ of its own, so a running hash does
 * not hold up a login decision. Known addresses are looked up and stored with neither mutex held,
 * so an implementation of KnownAddresses must do its own locking.
 */
#include "account_guard.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "zavc/core/log.hpp"
#include "zavc/core/threads.hpp"

namespace zavc::server {

namespace {

// Known addresses of a server without a database of them: gone at a restart.
class MemoryKnownAddresses final : public KnownAddresses {
 public:
  explicit MemoryKnownAddresses(std::size_t max_accounts) : max_accounts_(max_accounts) {}

  bool knows(const std::string& account, const std::string& address) override {
    std::lock_guard lock(mutex_);
    auto it = known_.find(account);
    return it != known_.end() && std::find(it->second.begin(), it->second.end(), address) != it->second.end();
  }

  void remember(const std::string& account, const std::string& address, std::size_t keep) override {
    std::lock_guard lock(mutex_);
    // At the cap a new account pushes out whichever one the map lists first, not the oldest; an
    // account already present pushes out none.
    if (known_.size() >= max_accounts_ && !known_.contains(account)) known_.erase(known_.begin());
    auto& list = known_[account];
    if (std::find(list.begin(), list.end(), address) != list.end()) return;
    // The list runs from oldest to newest, and an address seen again keeps its place. The empty
    // check covers a keep of 0, where one address is still stored.
    if (!list.empty() && list.size() >= keep) list.erase(list.begin());
    list.push_back(address);
  }

 private:
  const std::size_t max_accounts_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<std::string>> known_;
};

}  // namespace

std::string network_key(std::string_view address) {
  std::string text(address);
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  in6_addr v6{};
  // A mapped IPv4 address is tested for first, so that it gets the same /24 key as its plain form
  // instead of a /48 shared by all mapped addresses.
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], 4);
  } else if (inet_pton(AF_INET, text.c_str(), &v4) != 1) {
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
    std::fill(v6.s6_addr + 6, v6.s6_addr + 16, 0);
    return inet_ntop(AF_INET6, &v6, out, sizeof out) ? std::string(out) + "/48" : text;
  }
  // s_addr is in network byte order, so index 3 is the last octet on any host.
  reinterpret_cast<std::uint8_t*>(&v4.s_addr)[3] = 0;
  return inet_ntop(AF_INET, &v4, out, sizeof out) ? std::string(out) + "/24" : text;
}

// The suffixes matter in accounts_, which holds keys made from addresses and from networks: /64
// against /48, and a bare IPv4 address against /24, keep the two apart.
std::string address_key(std::string_view address) {
  std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return text;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
  char out[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], 4);
    return inet_ntop(AF_INET, &v4, out, sizeof out) ? std::string(out) : text;
  }
  std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
  return inet_ntop(AF_INET6, &v6, out, sizeof out) ? std::string(out) + "/64" : text;
}

// A zero wait still reads as 1 second; 59.2 s becomes 60 and so 1 minute, and 61 s becomes (61 +
// 59) / 60 = 2 minutes.
std::string wait_text(core::Duration wait) {
  const auto secs = std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
  if (secs < 60) return fmt::format("{} с", secs);
  return fmt::format("{} мин", (secs + 59) / 60);
}

AccountGuard::AccountGuard(AccountLimits limits, core::Clock& clock, std::shared_ptr<KnownAddresses> known)
    : limits_(limits), clock_(clock), known_(std::move(known)) {
  if (!known_) known_ = std::make_shared<MemoryKnownAddresses>(limits_.max_tracked);
  for (std::size_t i = 0; i < std::max<std::size_t>(limits_.parallel_hashes, 1); ++i) {
    try {
      hashers_.push_back(core::named_jthread("zavc-hash", [this](std::stop_token stop) { hash_loop(stop); }));
    } catch (const std::system_error& e) {
      // Fewer threads hash fewer passwords at once; none leaves every login busy.
      ZLOG_WARN("zavc_server::account", "поток хеширования не запустился", log::kv("error", e.what()));
    }
  }
}

// Every thread is told to stop before the first join, so they wind down together. They use the
// queue and its mutex through this, so they must be joined before those members go.
AccountGuard::~AccountGuard() {
  for (auto& t : hashers_) t.request_stop();
  hashers_.clear();
}

AccountGuard::Failures* AccountGuard::live(Table& t, const std::string& key, core::SteadyTime now) {
  auto it = t.find(key);
  if (it == t.end()) return nullptr;
  // Age alone is not enough: an entry whose wait still runs stays, or a long wait could be cut
  // short by forgetting it.
  if (now - it->second.last >= limits_.forget_after && now >= it->second.until) {
    t.erase(it);
    return nullptr;
  }
  return &it->second;
}

core::Duration AccountGuard::wait_of(Table& t, const std::string& key, core::SteadyTime now) {
  const Failures* f = live(t, key, now);
  return f ? std::max(f->until - now, core::Duration::zero()) : core::Duration::zero();
}

void AccountGuard::fail(Table& t, const std::string& key, std::size_t threshold, core::SteadyTime now) {
  auto it = t.find(key);
  if (it == t.end()) {
    if (t.size() >= limits_.max_tracked) {
      std::erase_if(
          t, [&](const auto& kv) { return now - kv.second.last >= limits_.forget_after && now >= kv.second.until; });
    }
    if (t.size() >= limits_.max_tracked) {
      // Still full: the one whose last failure is oldest makes room.
      t.erase(std::min_element(t.begin(), t.end(),
                               [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
    }
    it = t.emplace(key, Failures{}).first;
  }
  Failures& f = it->second;
  // A stale entry starts over by the same test as in live(). The fresh first also opens a new
  // round for tries_, where older tries then count as none.
  if (f.count == 0 || (now - f.last >= limits_.forget_after && now >= f.until)) {
    f = Failures{};
    f.first = now;
  }
  ++f.count;
  f.last = now;
  f.until_before = f.until;
  if (f.count >= threshold) {
    // With a threshold of 5 and a first wait of 30 s, the 5th failure waits 30 s, the 6th 60 s,
    // the 9th 480 s, and the 10th would be 960 s but is held to 900 s. The cap of 20 keeps the
    // shift and the product in range.
    const auto doublings = std::min<std::size_t>(f.count - threshold, 20);
    const core::Duration wait =
        std::min<core::Duration>(limits_.first_wait * (std::int64_t{1} << doublings), limits_.longest_wait);
    f.until = now + wait;
  }
}

// Takes back one charge made by fail(): the count drops by one and the wait that charge set gives
// way to the one before it. Earlier failures stay counted.
void AccountGuard::undo(Table& t, const std::string& key) {
  if (auto it = t.find(key); it != t.end() && it->second.count > 0) {
    --it->second.count;
    it->second.until = it->second.until_before;
  }
}

std::uint32_t AccountGuard::tries(const std::string& key, core::SteadyTime since) const {
  auto it = tries_.find(key);
  return it == tries_.end() || it->second.last < since ? 0 : it->second.count;
}

void AccountGuard::tried(const std::string& key, core::SteadyTime since, core::SteadyTime now) {
  auto it = tries_.find(key);
  if (it == tries_.end()) {
    // Refused tries cost a guesser nothing, so a full table is swept of old
    // ones now and then rather than searched at every new one; while it is
    // full of recent ones a new network's try goes uncounted.
    if (tries_.size() >= limits_.max_tracked && now - tries_swept_ >= std::chrono::minutes(1)) {
      std::erase_if(tries_, [&](const auto& kv) { return now - kv.second.last >= limits_.forget_after; });
      tries_swept_ = now;
    }
    if (tries_.size() >= limits_.max_tracked) return;
    it = tries_.emplace(key, Tries{}).first;
  }
  Tries& t = it->second;
  if (t.last < since) t.count = 0;
  ++t.count;
  t.last = now;
}

// Checking and charging happen under one lock, so of two logins at once the second sees the first
// one's charge. A refused try adds no failure and so does not lengthen the wait.
core::Duration AccountGuard::begin_login(std::string_view client, const std::string& account) {
  const std::string address = address_key(client), network = network_key(client);
  // A known address answers for itself; anyone else for the network.
  const bool known = known_->knows(account, address);
  std::lock_guard lock(mutex_);
  const auto now = clock_.now();
  const std::string source = account + (known ? " " + address : " " + network);
  auto wait = std::max(wait_of(addresses_, address, now), wait_of(accounts_, source, now));
  if (known) {
    if (wait > core::Duration::zero()) return wait;
    fail(addresses_, address, limits_.address_failures, now);
    fail(accounts_, source, limits_.account_failures, now);
    return core::Duration::zero();
  }
  wait = std::max(wait, wait_of(networks_, network, now));
  // Past the account's few dozen, a network new to it waits only for the
  // next try of the new ones; the networks that took part wait for each
  // other's guesses.
  const Failures* strangers = live(strangers_, account, now);
  const bool over = strangers != nullptr && strangers->count >= limits_.stranger_failures;
  const bool newcomer = over && tries(source, strangers->first) < limits_.new_network_tries;
  // If the 30th stranger failure falls at 0 s, next_new is 180 s, so a new network asking at 60 s
  // is told 120 s. Refused asks count through tried(), so after three of them it is held to until
  // instead.
  if (over) wait = std::max(wait, (newcomer ? strangers->next_new : strangers->until) - now);
  if (wait > core::Duration::zero()) {
    // Asking again and again makes a network one of the crowd.
    if (over) tried(source, strangers->first, now);
    return wait;
  }
  fail(addresses_, address, limits_.address_failures, now);
  fail(networks_, network, limits_.network_failures, now);
  // Many networks of a few guesses each still make many guesses.
  fail(strangers_, account, limits_.stranger_failures, now);
  // Looked up again because fail() may have created or reset the entry, so the earlier strangers
  // pointer can be null or out of date.
  Failures& counted = strangers_.at(account);
  // The try of a new network is spent; and when the few dozen have just
  // gone, the new ones wait one turn too.
  if (newcomer || counted.count == limits_.stranger_failures) counted.next_new = now + limits_.new_network_every;
  fail(accounts_, source, limits_.account_failures, now);
  tried(source, counted.first, now);
  return core::Duration::zero();
}

void AccountGuard::login_succeeded(std::string_view client, const std::string& account) {
  const std::string address = address_key(client), network = network_key(client);
  const bool known = known_->knows(account, address);
  {
    std::lock_guard lock(mutex_);
    // Both forms of the source go, since failures made before the address was known were filed
    // under its network.
    accounts_.erase(account + " " + address);
    accounts_.erase(account + " " + network);
    undo(addresses_, address);
    // begin_login charges a known address nothing in networks_ or strangers_, so there is nothing
    // to undo there.
    if (known) return;
    undo(networks_, network);
    undo(strangers_, account);
  }
  known_->remember(account, address, limits_.known_per_account);
}

// The key folds IPv6 to its /64, so moving to another address inside it draws on the same
// allowance.
core::Duration AccountGuard::take_registration(std::string_view address) {
  std::lock_guard lock(mutex_);
  return registrations_.take(address_key(address), clock_.now());
}

// The queue holds a pointer to a job on this stack, so the call may not return while a hashing
// thread can still reach it. True means that the job was taken and has ended, not that it
// succeeded; the callable has to carry out its own result.
bool AccountGuard::run_hash(const std::function<void()>& hash) {
  HashJob job{&hash};
  std::unique_lock lock(hash_mutex_);
  hash_queue_.push_back(&job);
  hash_work_.notify_one();
  if (!hash_done_.wait_for(lock, limits_.hash_wait, [&] { return job.taken; })) {
    // The lock is held and taken is false, so the job is still queued and no thread has seen it.
    std::erase(hash_queue_, &job);
    return false;
  }
  // Once taken, the job is waited for without a time limit, as hash_wait bounds only the time in
  // the queue.
  hash_done_.wait(lock, [&] { return job.done; });
  return true;
}

void AccountGuard::hash_loop(const std::stop_token& stop) {
  std::unique_lock lock(hash_mutex_);
  // After a stop request the wait returns whether work is left, so queued jobs are still run
  // before the loop ends.
  while (hash_work_.wait(lock, stop, [&] { return !hash_queue_.empty(); })) {
    HashJob* job = hash_queue_.front();
    hash_queue_.pop_front();
    job->taken = true;
    ++hashing_;
    ++hashes_;
    most_hashing_ = std::max(most_hashing_, hashing_);
    // All are woken because callers share this condition variable, each waiting on its own job's
    // flags.
    hash_done_.notify_all();
    lock.unlock();
    try {
      (*job->run)();
    } catch (...) {
      // An exception that left the loop would leave done unset and the caller in run_hash waiting.
      core::report_panic(std::current_exception());
    }
    lock.lock();
    --hashing_;
    job->done = true;
    hash_done_.notify_all();
  }
}

// A hash counts from the moment a thread takes it, so running ones are included and requests that
// timed out in the queue are not.
std::size_t AccountGuard::hashes() const {
  std::lock_guard lock(hash_mutex_);
  return hashes_;
}

std::size_t AccountGuard::most_hashes_at_once() const {
  std::lock_guard lock(hash_mutex_);
  return most_hashing_;
}

}  // namespace zavc::server
