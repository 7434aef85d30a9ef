// Accepting connections on the host and sorting them by protocol label.
#include "host/accept.hpp"

#include <asio/strand.hpp>

#include "host/frames.hpp"
#include "host/operations.hpp"
#include "host/session_start.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/task_group.hpp"

namespace zavc::host {

namespace {

constexpr std::string_view k_log = "zavlink_poc::host::accept";

// The sender a connection counts against: its IP address (relayed peers
// have one per key).
std::string source_of(const p2p::UdpAddr& a) { return a.address().to_string(); }

}  // namespace

StartSlot UncheckedTable::take(p2p::Connection conn, std::string source) {
  std::vector<p2p::Connection> evicted;
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    std::size_t same = 0;
    for (auto& e : entries_) same += e.source == source;
    for (auto it = entries_.begin(); it != entries_.end() && same >= per_source_;) {
      if (it->source != source) {
        ++it;
        continue;
      }
      evicted.push_back(std::move(it->conn));
      it = entries_.erase(it);
      --same;
    }
    while (entries_.size() >= total_) {
      evicted.push_back(std::move(entries_.front().conn));
      entries_.pop_front();
    }
    id = next_id_++;
    entries_.push_back({id, std::move(source), std::move(conn)});
  }
  if (!evicted.empty()) ZLOG_DEBUG(k_log, "слишком много подключений ждут проверки", log::kv("closed", evicted.size()));
  for (auto& c : evicted) c.close(0, "");
  struct Held {
    std::weak_ptr<UncheckedTable> table;
    std::uint64_t id = 0;
    ~Held() {
      if (auto t = table.lock()) t->release(id);
    }
  };
  auto held = std::make_shared<Held>();
  held->table = weak_from_this();
  held->id = id;
  return held;
}

void UncheckedTable::release(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

std::size_t UncheckedTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

Dispatch::Dispatch() : unchecked_(std::make_shared<UncheckedTable>(k_max_unchecked, k_max_unchecked_per_source)) {}

std::shared_ptr<Dispatch> session_dispatch() {
  auto d = std::make_shared<Dispatch>();
  d->add(std::string(k_session_alpn),
         LabelHandler{[](p2p::Connection conn, std::shared_ptr<HostSessions> sessions, StartSlot slot) {
                        return run_session(std::move(conn), std::move(sessions), std::move(slot));
                      },
                      "сессия завершена"});
  return d;
}

core::Task<void> handle_connection(p2p::Incoming incoming, std::shared_ptr<HostSessions> sessions,
                                   std::shared_ptr<const Dispatch> dispatch) {
  // The endpoint bounds the handshake by its own time limit (15 s).
  auto source = source_of(incoming.remote_addr());
  auto conn = co_await incoming.handshake();
  if (!conn) co_return;
  StartSlot slot = dispatch->unchecked().take(*conn, std::move(source));
  const LabelHandler* handler = dispatch->find(conn->alpn());
  if (!handler) {
    conn->close(wire::code(CloseCode::WrongProtocol), "alpn");
    co_return;
  }
  auto result = co_await handler->run(*conn, sessions, std::move(slot));
  if (!result) ZLOG_DEBUG(k_log, handler->failure_log, log::kv("error", result.error().full()));
  if (conn->alpn() != k_session_alpn) conn->close(wire::code(CloseCode::Bye), "");
}

core::Task<void> accept_loop(p2p::Endpoint endpoint, std::shared_ptr<net::gate::Gate> gate,
                             std::shared_ptr<HostSessions> sessions, std::shared_ptr<const Dispatch> dispatch) {
  auto ex = co_await asio::this_coro::executor;
  sessions->set_runtime(ex, std::move(gate));
  if (!sessions->calls_listener_registered.exchange(true)) {
    sessions->env().calls->add_listener(calls_listener(sessions));
  }
  std::weak_ptr<HostSessions> weak = sessions;
  // The capture threads call it when what a session shows changed: the
  // frames move, and the panel reads the new caption and monitor.
  set_shared_area_hook([weak] {
    if (auto s = weak.lock()) notify_changed(*s);
  });
  // The connections and their sessions belong to the loop: when it ends
  // (the endpoint closed) they are cancelled and awaited; when the loop
  // itself is cancelled, the group's end cancels them.
  core::TaskGroup connections;
  for (;;) {
    auto incoming = co_await endpoint.accept();
    if (!incoming) break;
    // A strand per connection: the session's parallel activities cancel one
    // another, which must not race across the runtime's threads.
    connections.spawn(asio::make_strand(ex), handle_connection(std::move(*incoming), sessions, dispatch));
  }
  connections.cancel();
  co_await connections.wait();
}

}  // namespace zavc::host
