// The host's accept loop: every incoming connection gets a task of its own,
// which completes the handshake and hands the connection to the handler of
// its protocol label.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/session.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/p2p/endpoint.hpp"

namespace zavc::host {

// Held while a connection has not passed its first check (the session hello);
// release it by resetting.
using StartSlot = std::shared_ptr<void>;

using ConnectionHandler =
    std::function<core::Task<Result<void>>(p2p::Connection, std::shared_ptr<HostSessions>, StartSlot)>;

struct LabelHandler {
  ConnectionHandler run;
  std::string failure_log;  // debug line when the handler ends with an error
};

// Connections past their handshake that have not passed their first check.
// A newcomer always gets a slot: over the cap per source it pushes out that
// source's oldest one, over the total cap the oldest of all, so silent
// connections cannot shut real viewers out.
class UncheckedTable : public std::enable_shared_from_this<UncheckedTable> {
 public:
  UncheckedTable(std::size_t total, std::size_t per_source) : total_(total), per_source_(per_source) {}
  StartSlot take(p2p::Connection conn, std::string source);
  std::size_t size() const;

 private:
  struct Entry {
    std::uint64_t id;
    std::string source;
    p2p::Connection conn;
  };
  void release(std::uint64_t id);
  const std::size_t total_, per_source_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // oldest first
  std::uint64_t next_id_ = 0;
};

// Handlers by protocol label; start-up code registers the pairing handler.
class Dispatch {
 public:
  Dispatch();
  void add(std::string label, LabelHandler handler) {
    handlers_.insert_or_assign(std::move(label), std::move(handler));
  }
  const LabelHandler* find(const std::string& label) const {
    auto it = handlers_.find(label);
    return it == handlers_.end() ? nullptr : &it->second;
  }
  UncheckedTable& unchecked() const { return *unchecked_; }

 private:
  std::map<std::string, LabelHandler> handlers_;
  std::shared_ptr<UncheckedTable> unchecked_;
};

// Start-up code registers direct pairing under this label with this line.
inline constexpr std::string_view k_pair_alpn = "zavc/pair/1";
inline constexpr std::string_view k_pair_failure_log = "прямое сопряжение не состоялось";

// A table with the session handler alone.
std::shared_ptr<Dispatch> session_dispatch();

// At most this many connections wait for their first check at once, and this
// many from one source address.
inline constexpr std::uint32_t k_max_unchecked = 64;
inline constexpr std::uint32_t k_max_unchecked_per_source = 8;

// Runs while the endpoint is open. Records the runtime and the gate in the
// registry, registers the calls-hub listener once per registry and installs
// the shared-area hook.
core::Task<void> accept_loop(p2p::Endpoint endpoint, std::shared_ptr<net::gate::Gate> gate,
                             std::shared_ptr<HostSessions> sessions, std::shared_ptr<const Dispatch> dispatch);

core::Task<void> handle_connection(p2p::Incoming incoming, std::shared_ptr<HostSessions> sessions,
                                   std::shared_ptr<const Dispatch> dispatch);

}  // namespace zavc::host
