// Accepting connections on the host and sorting them by protocol label.
#include "host/accept.hpp"

#include <asio/strand.hpp>

#include "host/frames.hpp"
#include "host/operations.hpp"
#include "host/session_start.hpp"
#include "zavc/core/log.hpp"

namespace zavc::host {

namespace {

constexpr std::string_view k_log = "zavlink_poc::host::accept";

// Counts a connection as unchecked for as long as it lives.
struct Slot {
  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  std::weak_ptr<HostSessions> registry;
  ~Slot() {
    if (auto s = registry.lock()) s->unchecked.fetch_sub(1);
  }
};

StartSlot take_slot(const std::shared_ptr<HostSessions>& sessions) {
  std::uint32_t n = sessions->unchecked.load();
  do {
    if (n >= k_max_unchecked) return nullptr;
  } while (!sessions->unchecked.compare_exchange_weak(n, n + 1));
  auto slot = std::make_shared<Slot>();
  slot->registry = sessions;
  return slot;
}

}  // namespace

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
  auto conn = co_await incoming.handshake();
  if (!conn) co_return;
  StartSlot slot = take_slot(sessions);
  if (!slot) {
    ZLOG_DEBUG(k_log, "слишком много подключений ждут проверки");
    conn->close(wire::code(CloseCode::Bye), "");
    co_return;
  }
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
  set_shared_area_hook([weak] {
    if (auto s = weak.lock()) redraw_share_frames(*s);
  });
  for (;;) {
    auto incoming = co_await endpoint.accept();
    if (!incoming) co_return;
    // A strand per connection: the session's parallel activities cancel one
    // another, which must not race across the runtime's threads.
    core::spawn(asio::make_strand(ex), handle_connection(std::move(*incoming), sessions, dispatch));
  }
}

}  // namespace zavc::host
