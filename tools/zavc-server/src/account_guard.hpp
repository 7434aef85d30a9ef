// What keeps the account API from being a guessing machine: failed logins
// counted per address and per account with a wait that doubles past a
// threshold, new accounts limited per address, and a cap on the password
// hashes that run at once (each takes 19 MiB and a core for tens of ms).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/rate.hpp"

namespace zavc::server {

struct AccountLimits {
  // Failed logins an address may make, and an account may take, before the
  // next one has to wait; the wait doubles with every further failure.
  std::size_t address_failures = 20;
  std::size_t account_failures = 5;
  std::chrono::seconds first_wait{30};
  std::chrono::seconds longest_wait{15 * 60};
  // Failures this long ago are forgotten.
  std::chrono::seconds forget_after{60 * 60};
  // New accounts per address: this many at once, then one per interval.
  std::size_t registrations = 10;
  std::chrono::seconds registration_interval{6 * 60};
  // Password hashes at once, and how long a request waits for its turn.
  std::size_t parallel_hashes = 4;
  std::chrono::milliseconds hash_wait{10'000};
  // Addresses and accounts remembered, each table.
  std::size_t max_tracked = 65'536;
};

// The key of a client's address: an IPv4 address as it is, an IPv6 one by
// its /64 (what one subscriber gets); a text that is no address as given.
std::string address_key(std::string_view address);

// "30 с", "2 мин": a wait as the texts say it, rounded up.
std::string wait_text(core::Duration wait);

class AccountGuard {
 public:
  AccountGuard(AccountLimits limits, core::Clock& clock);
  ~AccountGuard();
  AccountGuard(const AccountGuard&) = delete;
  AccountGuard& operator=(const AccountGuard&) = delete;

  // How long the address or the account still has to wait before a login
  // is tried; zero: now, and the try counts as a failure until
  // login_succeeded says otherwise, so logins made at once cannot pass the
  // limit together.
  core::Duration begin_login(const std::string& address, const std::string& account);
  // The account's failures are forgotten; the address keeps those it had.
  void login_succeeded(const std::string& address, const std::string& account);
  // Zero when the address may make an account now (counted); else the wait.
  core::Duration take_registration(const std::string& address);

  // Runs a password hash on one of the guard's hashing threads, waiting up
  // to hash_wait for one to take it; false when none did. The threads are
  // few and always the same: the memory of a hash stays with the allocator
  // of the thread that ran it, and a burst spread over every request
  // thread kept hundreds of MiB.
  bool run_hash(const std::function<void()>& hash);
  // Hashes run so far, and the most that ran at once.
  std::size_t hashes() const;
  std::size_t most_hashes_at_once() const;

 private:
  struct Failures {
    std::uint32_t count = 0;
    core::SteadyTime last{};
    core::SteadyTime until{};
    core::SteadyTime until_before{};  // before the last failure
  };
  using Table = std::unordered_map<std::string, Failures>;
  core::Duration wait_of(Table& t, const std::string& key, core::SteadyTime now);
  void fail(Table& t, const std::string& key, std::size_t threshold, core::SteadyTime now);

  const AccountLimits limits_;
  core::Clock& clock_;
  std::mutex mutex_;
  Table addresses_, accounts_;
  core::RateTable<std::string> registrations_{limits_.registrations, limits_.registration_interval,
                                              limits_.max_tracked};

  struct HashJob {
    const std::function<void()>* run;
    bool taken = false;
    bool done = false;
  };
  void hash_loop(const std::stop_token& stop);

  mutable std::mutex hash_mutex_;
  std::condition_variable_any hash_work_;
  std::condition_variable hash_done_;
  std::deque<HashJob*> hash_queue_;
  std::size_t hashing_ = 0, hashes_ = 0, most_hashing_ = 0;
  std::vector<std::jthread> hashers_;  // last: stopped and joined first
};

}  // namespace zavc::server
