// Request layer of the server session: writer, reader, request matching,
// answer texts and the proof of work.
#include "zavc/net/rdv.hpp"
#include "zavc/proto/error_text.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/proto/framing.hpp"
#include "zavc/proto/rdv.hpp"
#include "zavc/sign/pow.hpp"
#include "zavc/sign/primitives.hpp"
#include "util.hpp"

namespace zavc::net {

std::string_view rdv_error_text(RdvError e) {
  switch (e) {
    case RdvError::Lost:
      return "связь с сервером потеряна";
    case RdvError::NoAnswer:
      return "сервер не ответил";
    case RdvError::NotConnected:
      return "нет связи с сервером";
    case RdvError::TooLarge:
      return "запрос слишком большой для сервера";
  }
  return "связь с сервером потеряна";
}

Error rdv_error(RdvError e) { return Error(e, std::string(rdv_error_text(e))); }

ServerSession::ServerSession(p2p::Connection connection, std::shared_ptr<RequestQueue> requests,
                             std::shared_ptr<PendingTable> pending, core::Clock& clock, core::Duration request_timeout)
    : connection_(std::move(connection)),
      requests_(std::move(requests)),
      pending_(std::move(pending)),
      clock_(clock),
      request_timeout_(request_timeout) {}

ServerSession::~ServerSession() {
  // The writer ends with its queue and releases the stream.
  requests_->close();
}

bool ServerSession::has_feature(std::string_view label) const {
  std::lock_guard lock(features_mutex_);
  for (const auto& f : features_) {
    if (f == label) return true;
  }
  return false;
}

std::vector<std::string> ServerSession::features() const {
  std::lock_guard lock(features_mutex_);
  return features_;
}

void ServerSession::set_features(std::vector<std::string> f) {
  std::lock_guard lock(features_mutex_);
  features_ = std::move(f);
}

std::uint32_t ServerSession::take_request_id() {
  for (;;) {
    std::uint32_t id = next_request_id_.fetch_add(1);
    if (id != 0) return id;
  }
}

namespace rdv {

std::string_view error_code_text(std::int32_t code) { return proto::error_code_text(code); }

std::string error_text(const proto::RdvServerMsg& answer) {
  if (answer.has_error()) return std::string(proto::error_code_text(answer.error().code()));
  std::string text = proto::member_text(answer);
  // Cut after 80 characters (scalar values), never inside one.
  std::size_t chars = 0, i = 0;
  while (i < text.size()) {
    if (chars == 80) return text.substr(0, i);
    auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return text;
}

core::Task<void> writer_task(std::shared_ptr<core::SendStream> send, std::shared_ptr<RequestQueue> queue,
                             std::function<void()> close_link) {
  for (;;) {
    auto msg = co_await queue->recv();
    if (!msg) break;
    // rdv::request refuses oversized requests before queueing; one that
    // still gets here is dropped alone rather than ending the session.
    auto frame = proto::framing::frame(*msg, proto::framing::k_limit);
    if (!frame) continue;
    auto r = co_await send->write_all(*frame);
    if (!r) {
      // A writer that cannot write leaves the session unusable: end the
      // link so the reader ends and the loop counts the session as lost.
      queue->close();
      if (close_link) close_link();
      break;
    }
  }
  co_return;
}

namespace {

std::optional<ServerPush> make_push(proto::RdvServerMsg& msg) {
  if (msg.has_forwarded()) {
    auto& f = *msg.mutable_forwarded();
    ForwardedPush p;
    switch (f.msg_case()) {
      case proto::Forwarded::kConnectIntent:
        p.kind = ForwardedPush::Kind::M1;
        break;
      case proto::Forwarded::kIntentAck:
        p.kind = ForwardedPush::Kind::M2;
        break;
      case proto::Forwarded::kReveal:
        p.kind = ForwardedPush::Kind::M3;
        break;
      case proto::Forwarded::kDecision:
        p.kind = ForwardedPush::Kind::M4;
        break;
      case proto::Forwarded::kWithdraw:
        p.kind = ForwardedPush::Kind::Withdraw;
        break;
      default:
        return std::nullopt;
    }
    p.forwarded = std::move(f);
    return ServerPush(std::move(p));
  }
  if (msg.has_mail_notify()) return ServerPush(MailPush{});
  if (msg.has_presence_notify() && msg.presence_notify().has_info()) {
    return ServerPush(PresencePush{msg.presence_notify().info()});
  }
  return std::nullopt;
}

}  // namespace

core::Task<void> reader_task(std::shared_ptr<core::RecvStream> recv, std::shared_ptr<PendingTable> pending,
                             std::shared_ptr<PushQueue> pushes) {
  for (;;) {
    auto frame = co_await proto::framing::read_msg<proto::RdvServerMsg>(*recv, proto::framing::k_limit);
    if (!frame || !*frame) break;
    auto& msg = **frame;
    if (msg.request_id() != 0) {
      std::lock_guard lock(pending->mutex);
      auto it = pending->slots.find(msg.request_id());
      if (it == pending->slots.end()) continue;
      auto slot = std::move(it->second);
      pending->slots.erase(it);
      // An answer without a member drops the slot: the waiter sees a loss.
      if (msg.msg_case() != proto::RdvServerMsg::MSG_NOT_SET) slot.send(std::move(msg));
      continue;
    }
    auto push = make_push(msg);
    if (!push) continue;
    if (!co_await pushes->send(std::move(*push))) break;
  }
  {
    std::lock_guard lock(pending->mutex);
    pending->slots.clear();
  }
  pushes->close();
}

OpenedSession start_session(core::Executor ex, core::TaskGroup& tasks, p2p::Connection conn,
                            std::shared_ptr<core::SendStream> send, std::shared_ptr<core::RecvStream> recv,
                            core::Clock& clock, core::Duration request_timeout) {
  auto requests = std::make_shared<RequestQueue>(ex, k_request_queue);
  auto pending = std::make_shared<PendingTable>();
  auto pushes = std::make_shared<PushQueue>(ex, k_push_queue);
  // In-process streams (tests) have no link to close.
  std::function<void()> close_link;
  if (conn) close_link = [c = conn]() mutable { c.close(0, "write failed"); };
  tasks.spawn(ex, writer_task(std::move(send), requests, std::move(close_link)));
  tasks.spawn(ex, reader_task(std::move(recv), pending, pushes));
  auto session = std::make_shared<ServerSession>(std::move(conn), requests, pending, clock, request_timeout);
  return OpenedSession{std::move(session), std::move(pushes)};
}

core::Task<Result<OpenedSession>> open_session(p2p::Endpoint& endpoint, core::TaskGroup& tasks,
                                               p2p::EndpointAddr server, core::Clock& clock,
                                               core::Duration connect_timeout, core::Duration request_timeout) {
  auto ep = endpoint;
  // The endpoint's own limit is a little longer so that ours decides.
  auto inner = connect_timeout + std::chrono::seconds(1);
  auto conn = co_await core::with_timeout(clock, connect_timeout, ep.connect(std::move(server), "zavc/rdv/1", inner));
  if (!conn) co_return fail("сервер не отвечает");
  if (!*conn) co_return std::unexpected(std::move(*conn).error());
  auto c = std::move(**conn);
  ZAVC_CO_ASSIGN(auto bi, c.open_bi());
  auto send = std::make_shared<p2p::SendStream>(std::move(bi.send));
  auto recv = std::make_shared<p2p::RecvStream>(std::move(bi.recv));
  auto ex = co_await asio::this_coro::executor;
  co_return start_session(ex, tasks, std::move(c), std::move(send), std::move(recv), clock, request_timeout);
}

namespace {

// Removes the request's entry when the request ends in any way, including
// cancellation of its task (else the entry would stay until the reader ends).
struct PendingGuard {
  std::shared_ptr<PendingTable> table;
  std::uint32_t id;
  ~PendingGuard() {
    std::lock_guard lock(table->mutex);
    table->slots.erase(id);
  }
};

}  // namespace

core::Task<Result<proto::RdvServerMsg>> request(std::shared_ptr<ServerSession> session, proto::RdvClientMsg msg) {
  std::uint32_t id = session->take_request_id();
  msg.set_request_id(id);
  if (msg.ByteSizeLong() > proto::framing::k_limit) {
    // Only this request fails; the writer and the session stay up.
    co_return std::unexpected(rdv_error(RdvError::TooLarge));
  }
  auto [tx, rx] = core::Oneshot<proto::RdvServerMsg>::make();
  std::shared_ptr<PendingTable> table(session, &session->pending());
  {
    std::lock_guard lock(table->mutex);
    table->slots.insert_or_assign(id, std::move(tx));
  }
  PendingGuard guard{table, id};
  if (!co_await session->requests().send(std::move(msg))) co_return std::unexpected(rdv_error(RdvError::Lost));
  auto answer = co_await core::with_timeout(session->clock(), session->request_timeout(), rx.recv());
  if (!answer) {
    // An answer that arrived just as the time ran out still wins.
    if (auto late = rx.try_recv()) co_return std::move(*late);
    co_return std::unexpected(rdv_error(RdvError::NoAnswer));
  }
  if (!*answer) co_return std::unexpected(rdv_error(RdvError::Lost));
  co_return std::move(**answer);
}

namespace {

struct PowJob {
  std::vector<std::uint8_t> challenge;
  std::array<std::uint8_t, 32> key;
  std::uint32_t difficulty;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::optional<std::uint64_t> operator()() {
    return solve_pow(challenge, std::span<const std::uint8_t, 32>(key), difficulty, cancel.get());
  }
};

struct CancelOnExit {
  std::shared_ptr<std::atomic<bool>> flag;
  ~CancelOnExit() { flag->store(true); }
};

}  // namespace

core::Task<Result<std::uint64_t>> solve_pow_async(std::vector<std::uint8_t> challenge, std::array<std::uint8_t, 32> key,
                                                  std::uint32_t difficulty) {
  static constexpr std::string_view k_failed = "не удалось решить proof-of-work";
  if (difficulty > k_max_pow_bits) co_return fail(std::string(k_failed));
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  CancelOnExit stop{cancel};
  auto [tx, rx] = core::Oneshot<std::optional<std::uint64_t>>::make();
  auto ex = co_await asio::this_coro::executor;
  // The search is not awaited, so cancelling this await returns at once;
  // the flag then stops the search within a few thousand hashes.
  detail::run_blocking(ex, PowJob{std::move(challenge), key, difficulty, cancel}, std::move(tx));
  auto r = co_await rx.recv();
  if (!r || !*r) co_return fail(std::string(k_failed));
  co_return **r;
}

}  // namespace rdv
}  // namespace zavc::net
