#include "account_guard.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "zavc/core/log.hpp"
#include "zavc/core/threads.hpp"

namespace zavc::server {

namespace {

// Addresses an account remembers it was logged in to from.
constexpr std::size_t k_known_per_account = 8;

}  // namespace

std::string network_key(std::string_view address) {
  std::string text(address);
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], 4);
  } else if (inet_pton(AF_INET, text.c_str(), &v4) != 1) {
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
    std::fill(v6.s6_addr + 6, v6.s6_addr + 16, 0);
    return inet_ntop(AF_INET6, &v6, out, sizeof out) ? std::string(out) + "/48" : text;
  }
  reinterpret_cast<std::uint8_t*>(&v4.s_addr)[3] = 0;
  return inet_ntop(AF_INET, &v4, out, sizeof out) ? std::string(out) + "/24" : text;
}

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

std::string wait_text(core::Duration wait) {
  const auto secs = std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
  if (secs < 60) return fmt::format("{} с", secs);
  return fmt::format("{} мин", (secs + 59) / 60);
}

AccountGuard::AccountGuard(AccountLimits limits, core::Clock& clock) : limits_(limits), clock_(clock) {
  for (std::size_t i = 0; i < std::max<std::size_t>(limits_.parallel_hashes, 1); ++i) {
    try {
      hashers_.push_back(core::named_jthread("zavc-hash", [this](std::stop_token stop) { hash_loop(stop); }));
    } catch (const std::system_error& e) {
      // Fewer threads hash fewer passwords at once; none leaves every login busy.
      ZLOG_WARN("zavc_server::account", "поток хеширования не запустился", log::kv("error", e.what()));
    }
  }
}

AccountGuard::~AccountGuard() {
  for (auto& t : hashers_) t.request_stop();
  hashers_.clear();
}

core::Duration AccountGuard::wait_of(Table& t, const std::string& key, core::SteadyTime now) {
  auto it = t.find(key);
  if (it == t.end()) return core::Duration::zero();
  if (now - it->second.last >= limits_.forget_after && now >= it->second.until) {
    t.erase(it);
    return core::Duration::zero();
  }
  return std::max(it->second.until - now, core::Duration::zero());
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
  if (now - f.last >= limits_.forget_after && now >= f.until) f = Failures{};
  ++f.count;
  f.last = now;
  f.until_before = f.until;
  if (f.count >= threshold) {
    const auto doublings = std::min<std::size_t>(f.count - threshold, 20);
    const core::Duration wait =
        std::min<core::Duration>(limits_.first_wait * (std::int64_t{1} << doublings), limits_.longest_wait);
    f.until = now + wait;
  }
}

bool AccountGuard::knows(const std::string& account, const std::string& address) const {
  auto it = known_.find(account);
  return it != known_.end() && std::find(it->second.begin(), it->second.end(), address) != it->second.end();
}

void AccountGuard::undo(Table& t, const std::string& key) {
  if (auto it = t.find(key); it != t.end() && it->second.count > 0) {
    --it->second.count;
    it->second.until = it->second.until_before;
  }
}

core::Duration AccountGuard::begin_login(std::string_view client, const std::string& account) {
  const std::string address = address_key(client), network = network_key(client);
  std::lock_guard lock(mutex_);
  const auto now = clock_.now();
  // A known address answers for itself; anyone else for the network.
  const bool known = knows(account, address);
  const std::string source = account + (known ? " " + address : " " + network);
  auto wait = std::max(wait_of(addresses_, address, now), wait_of(accounts_, source, now));
  if (!known) wait = std::max({wait, wait_of(networks_, network, now), wait_of(strangers_, account, now)});
  if (wait > core::Duration::zero()) return wait;
  fail(addresses_, address, limits_.address_failures, now);
  if (!known) {
    fail(networks_, network, limits_.network_failures, now);
    // Many networks of a few guesses each still make many guesses.
    fail(strangers_, account, limits_.stranger_failures, now);
  }
  fail(accounts_, source, limits_.account_failures, now);
  return core::Duration::zero();
}

void AccountGuard::login_succeeded(std::string_view client, const std::string& account) {
  const std::string address = address_key(client), network = network_key(client);
  std::lock_guard lock(mutex_);
  const bool known = knows(account, address);
  accounts_.erase(account + " " + address);
  accounts_.erase(account + " " + network);
  undo(addresses_, address);
  if (known) return;
  undo(networks_, network);
  undo(strangers_, account);
  if (known_.size() >= limits_.max_tracked && !known_.contains(account)) known_.erase(known_.begin());
  auto& list = known_[account];
  if (list.size() >= k_known_per_account) list.erase(list.begin());
  list.push_back(address);
}

core::Duration AccountGuard::take_registration(std::string_view address) {
  std::lock_guard lock(mutex_);
  return registrations_.take(address_key(address), clock_.now());
}

bool AccountGuard::run_hash(const std::function<void()>& hash) {
  HashJob job{&hash};
  std::unique_lock lock(hash_mutex_);
  hash_queue_.push_back(&job);
  hash_work_.notify_one();
  if (!hash_done_.wait_for(lock, limits_.hash_wait, [&] { return job.taken; })) {
    std::erase(hash_queue_, &job);
    return false;
  }
  hash_done_.wait(lock, [&] { return job.done; });
  return true;
}

void AccountGuard::hash_loop(const std::stop_token& stop) {
  std::unique_lock lock(hash_mutex_);
  while (hash_work_.wait(lock, stop, [&] { return !hash_queue_.empty(); })) {
    HashJob* job = hash_queue_.front();
    hash_queue_.pop_front();
    job->taken = true;
    ++hashing_;
    ++hashes_;
    most_hashing_ = std::max(most_hashing_, hashing_);
    hash_done_.notify_all();
    lock.unlock();
    try {
      (*job->run)();
    } catch (...) {
      core::report_panic(std::current_exception());
    }
    lock.lock();
    --hashing_;
    job->done = true;
    hash_done_.notify_all();
  }
}

std::size_t AccountGuard::hashes() const {
  std::lock_guard lock(hash_mutex_);
  return hashes_;
}

std::size_t AccountGuard::most_hashes_at_once() const {
  std::lock_guard lock(hash_mutex_);
  return most_hashing_;
}

}  // namespace zavc::server
