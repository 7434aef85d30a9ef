// What keeps the account API from being a guessing machine: failed logins
// counted per address and per account with a wait that doubles past a
// threshold, new accounts limited per address, and a cap on the password
// hashes that run at once (each takes 19 MiB and a core for tens of ms).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "rate.hpp"
#include "zavc/core/clock.hpp"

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
  AccountGuard(AccountLimits limits, core::Clock& clock) : limits_(limits), clock_(clock) {}

  // How long the address or the account still has to wait before a login
  // is tried; zero: now, and the try counts as a failure until
  // login_succeeded says otherwise, so logins made at once cannot pass the
  // limit together.
  core::Duration begin_login(const std::string& address, const std::string& account);
  // The account's failures are forgotten; the address keeps those it had.
  void login_succeeded(const std::string& address, const std::string& account);
  // Zero when the address may make an account now (counted); else the wait.
  core::Duration take_registration(const std::string& address);

  // A turn to hash a password, given back when it goes, with the memory
  // the hash took.
  class HashTurn {
   public:
    HashTurn() = default;
    explicit HashTurn(AccountGuard* g) : g_(g) {}
    HashTurn(HashTurn&& o) noexcept : g_(std::exchange(o.g_, nullptr)) {}
    HashTurn& operator=(HashTurn&&) = delete;
    ~HashTurn();
    explicit operator bool() const { return g_ != nullptr; }

   private:
    AccountGuard* g_ = nullptr;
  };
  // Waits up to hash_wait for a turn; an empty one when none came.
  HashTurn hash_turn();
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
  RateTable<std::string> registrations_{limits_.registrations, limits_.registration_interval, limits_.max_tracked};

  mutable std::mutex hash_mutex_;
  std::condition_variable hash_freed_;
  std::size_t hashing_ = 0, hashes_ = 0, most_hashing_ = 0;
};

}  // namespace zavc::server
