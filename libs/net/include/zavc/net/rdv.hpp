// The request layer of the server session (zavc/rdv/1): one writer and one
// reader task own the session's stream; requests are numbered, queued and
// matched with their answers; server messages without a number are pushes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/pow.hpp"

namespace zavc::net {

// Errors of a request; the text is the user's.
enum class RdvError {
  Lost,          // "связь с сервером потеряна"
  NoAnswer,      // "сервер не ответил"
  NotConnected,  // "нет связи с сервером"
  TooLarge,      // "запрос слишком большой для сервера"
};
std::string_view rdv_error_text(RdvError e);
Error rdv_error(RdvError e);

// A server message without a request number that the device acts on.
struct ForwardedPush {
  enum class Kind { M1, M2, M3, M4, Withdraw };
  Kind kind = Kind::M1;
  proto::Forwarded forwarded;  // as received: sender key and the signed message
};
struct MailPush {};
struct PresencePush {
  proto::PresenceInfo info;
};
using ServerPush = std::variant<ForwardedPush, MailPush, PresencePush>;

using RequestQueue = core::BoundedChannel<proto::RdvClientMsg>;
using PushQueue = core::BoundedChannel<ServerPush>;

// Requests waiting for their answer, by request number.
struct PendingTable {
  std::mutex mutex;
  std::unordered_map<std::uint32_t, core::Oneshot<proto::RdvServerMsg>::Sender> slots;
};

namespace rdv {
inline constexpr std::size_t k_request_queue = 32;
inline constexpr std::size_t k_push_queue = 64;
inline constexpr auto k_request_timeout = std::chrono::seconds(15);
}  // namespace rdv

// The live session with the server, shared by the server loop, the client
// state and every request in flight. Dropping the last handle stops the
// writer, which releases the stream.
class ServerSession {
 public:
  ServerSession(p2p::Connection connection, std::shared_ptr<RequestQueue> requests,
                std::shared_ptr<PendingTable> pending, core::Clock& clock,
                core::Duration request_timeout = rdv::k_request_timeout);
  ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  const p2p::Connection& connection() const { return connection_; }
  bool has_feature(std::string_view label) const;
  std::vector<std::string> features() const;
  void set_features(std::vector<std::string> f);
  // Never 0: a zero number marks a push.
  std::uint32_t take_request_id();
  // Tests: where the counter stands.
  void set_next_request_id(std::uint32_t v) { next_request_id_.store(v); }

  RequestQueue& requests() { return *requests_; }
  PendingTable& pending() { return *pending_; }
  core::Clock& clock() { return clock_; }
  core::Duration request_timeout() const { return request_timeout_; }

 private:
  p2p::Connection connection_;
  std::shared_ptr<RequestQueue> requests_;
  std::shared_ptr<PendingTable> pending_;
  core::Clock& clock_;
  core::Duration request_timeout_;
  mutable std::mutex features_mutex_;
  std::vector<std::string> features_;
  std::atomic<std::uint32_t> next_request_id_{1};
};

namespace rdv {

// User text of a server error code; every number has one.
std::string_view error_code_text(std::int32_t code);
// Text of an answer of the wrong kind: the code's text for an Error, else
// the member's diagnostic form cut to 80 characters.
std::string error_text(const proto::RdvServerMsg& answer);

// Writes every queued request as one frame. A write error closes the link
// (close_link) so the session counts as lost, and closes the queue.
core::Task<void> writer_task(std::shared_ptr<core::SendStream> send, std::shared_ptr<RequestQueue> queue,
                             std::function<void()> close_link);
// Reads server frames: answers go to their waiting request, pushes to the
// push queue. On leaving, every waiting request fails and the queue closes.
core::Task<void> reader_task(std::shared_ptr<core::RecvStream> recv, std::shared_ptr<PendingTable> pending,
                             std::shared_ptr<PushQueue> pushes);

// A session over an already open stream pair (the server session's first
// bidirectional stream, or an in-process pipe in tests): spawns the writer
// and reader into the owner's `tasks` and gives the session and its push
// queue. The writer ends with the session, the reader with the stream.
struct OpenedSession {
  std::shared_ptr<ServerSession> session;
  std::shared_ptr<PushQueue> pushes;
};
OpenedSession start_session(core::Executor ex, core::TaskGroup& tasks, p2p::Connection conn,
                            std::shared_ptr<core::SendStream> send, std::shared_ptr<core::RecvStream> recv,
                            core::Clock& clock, core::Duration request_timeout = k_request_timeout);

// Connects under "zavc/rdv/1" within connect_timeout ("сервер не отвечает")
// and opens the first stream.
core::Task<Result<OpenedSession>> open_session(p2p::Endpoint& endpoint, core::TaskGroup& tasks,
                                               p2p::EndpointAddr server, core::Clock& clock,
                                               core::Duration connect_timeout,
                                               core::Duration request_timeout = k_request_timeout);

// Numbers, queues and waits for the answer's envelope (its member set).
core::Task<Result<proto::RdvServerMsg>> request(std::shared_ptr<ServerSession> session, proto::RdvClientMsg msg);

// The proof of work (zavc/sign/pow.hpp) searched on the blocking pool;
// cancelling the await stops it.
using sign::check_pow;
using sign::k_max_pow_bits;
using sign::solve_pow;
core::Task<Result<std::uint64_t>> solve_pow_async(std::vector<std::uint8_t> challenge, std::array<std::uint8_t, 32> key,
                                                  std::uint32_t difficulty);

}  // namespace rdv
}  // namespace zavc::net
