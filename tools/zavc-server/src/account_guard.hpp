// What keeps the account API from being a guessing machine: failed logins
// counted per address, per network, per account and network, and per
// account from all the addresses it does not know, with a wait that
// doubles past a threshold; new accounts limited per address, and a cap on
// the password hashes that run at once (each takes 19 MiB and a core for
// tens of ms). A stranger's guesses slow the strangers: an account waits
// for the network that failed at it, and, past a few dozen, for every
// network that took part; an address that logged in to the account before
// counts on its own.
//
// Past those few dozen, a network the account has not met during the
// guessing still gets a try now and then, one every few minutes for all
// such networks together: the owner on a new network gets in within
// minutes, where one wait for all, made longer by every stranger's guess,
// kept him out for as long as the guessing went on. A network that has
// tried a few times, as each of the guesser's has, waits with the others
// that took part. So a guesser gets the few dozen, then a guess each time
// the shared wait ends and one every few minutes from a network it had
// kept unused: at most sixty checked guesses in the first hour and thirty
// in each later one, however many networks it has.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
  // Failed logins an address, and a network (its /24 or /48), may make, and
  // an account may take from one network, before the next one has to wait;
  // the wait doubles with every further failure.
  std::size_t address_failures = 20;
  std::size_t network_failures = 40;
  std::size_t account_failures = 5;
  // Failed logins an account takes from all the addresses it does not know
  // together: a few dozen in an hour, whatever the number of networks.
  std::size_t stranger_failures = 30;
  // Past those, a network new to the account may try once every this long,
  // all such networks together, and counts as new for its first tries.
  std::chrono::seconds new_network_every{3 * 60};
  std::size_t new_network_tries = 3;
  // Addresses each account remembers it was logged in to from.
  std::size_t known_per_account = 8;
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
// The key of its network: the /24 of an IPv4 address, the /48 of an IPv6
// one; a text that is no address as given.
std::string network_key(std::string_view address);

// "30 с", "2 мин": a wait as the texts say it, rounded up.
std::string wait_text(core::Duration wait);

// Where the addresses each account was logged in to from are kept: in the
// server's database, so that a restart does not make strangers of them.
class KnownAddresses {
 public:
  virtual ~KnownAddresses() = default;
  virtual bool knows(const std::string& account, const std::string& address) = 0;
  // The newest `keep` of the account stay.
  virtual void remember(const std::string& account, const std::string& address, std::size_t keep) = 0;
};

class AccountGuard {
 public:
  // Known addresses in memory when none are given.
  AccountGuard(AccountLimits limits, core::Clock& clock, std::shared_ptr<KnownAddresses> known = nullptr);
  ~AccountGuard();
  AccountGuard(const AccountGuard&) = delete;
  AccountGuard& operator=(const AccountGuard&) = delete;

  // How long a login from the client's address to the account still has
  // to wait; zero: now, and the try counts as a failure until
  // login_succeeded says otherwise, so logins made at once cannot pass the
  // limit together. An address that logged in to this account before waits
  // only for its own failures at it and the address's own; any other also
  // for its network's and for those of all the addresses the account does
  // not know, or, past those, for the next try of a network new to it.
  core::Duration begin_login(std::string_view address, const std::string& account);
  // The account's failures from there are forgotten and the address is one
  // the account knows; the address and its network keep those they had.
  void login_succeeded(std::string_view address, const std::string& account);
  // Zero when the address may make an account now (counted); else the wait.
  core::Duration take_registration(std::string_view address);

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
    core::SteadyTime first{};  // of those counted
    core::SteadyTime last{};
    core::SteadyTime until{};
    core::SteadyTime until_before{};  // before the last failure
    // Of an account's strangers: when a network new to it may try next.
    core::SteadyTime next_new{};
  };
  using Table = std::unordered_map<std::string, Failures>;
  // The entry with its failures not yet forgotten, or none.
  Failures* live(Table& t, const std::string& key, core::SteadyTime now);
  core::Duration wait_of(Table& t, const std::string& key, core::SteadyTime now);
  void fail(Table& t, const std::string& key, std::size_t threshold, core::SteadyTime now);
  static void undo(Table& t, const std::string& key);
  // Tries of one network at one account since the account's strangers began
  // failing (`since`); each counts one more.
  struct Tries {
    std::uint32_t count = 0;
    core::SteadyTime last{};
  };
  std::uint32_t tries(const std::string& key, core::SteadyTime since) const;
  void tried(const std::string& key, core::SteadyTime since, core::SteadyTime now);

  const AccountLimits limits_;
  core::Clock& clock_;
  std::mutex mutex_;
  // By address, by network, and by account with the network (or, for an
  // address the account knows, with that address); by account, of the
  // addresses it does not know.
  Table addresses_, networks_, accounts_, strangers_;
  // By account with the network, of the networks the account does not know.
  std::unordered_map<std::string, Tries> tries_;
  core::SteadyTime tries_swept_{};
  std::shared_ptr<KnownAddresses> known_;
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
