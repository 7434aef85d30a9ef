// The engine's view of the network node.
#include "zavc/messenger/net_port.hpp"

#include <cstring>

#include "zavc/net/rdv.hpp"

namespace zavc::messenger {

namespace {

// Adapts the network client and its pinned keys to the interfaces the messenger engine works with.
// net_port builds a NodePort, which hands out a new NodeSession around the client's current server
// session whenever one is asked for. Requests go through exchange under a time limit, and its
// errors are sorted into those worth retrying and those that are final. Keys are copied between
// two array types on the way in and out.
class NodeSession final : public ServerSession {
 public:
  NodeSession(std::shared_ptr<net::ServerSession> session, core::Clock& clock)
      : session_(std::move(session)), clock_(clock) {}

  bool has_feature(std::string_view feature) const override { return session_->has_feature(feature); }

  core::Task<Result<proto::RdvServerMsg>> exchange(proto::RdvClientMsg request) override {
    auto reply = co_await core::with_timeout(clock_, k_request_limit, net::rdv::request(session_, std::move(request)));
    if (!reply) co_return std::unexpected(server_unavailable("сервер не ответил"));
    // Two layers are unwrapped: the outer one tells whether the time limit was met, the inner one
    // whether the request succeeded.
    if (reply->has_value()) co_return std::move(**reply);
    const Error& err = reply->error();
    // Lost links and missing answers are worth another pass; a request the
    // server cannot take (too large) is not.
    if (err.is(net::RdvError::Lost) || err.is(net::RdvError::NoAnswer) || err.is(net::RdvError::NotConnected))
      co_return std::unexpected(server_unavailable(err.text()));
    co_return std::unexpected(err);
  }

 private:
  std::shared_ptr<net::ServerSession> session_;
  // Held by reference, so the clock must outlive this session.
  core::Clock& clock_;
};

class NodePort final : public NetPort {
 public:
  // A null pins is replaced by an empty store, so the methods below can use pins_ without a check.
  NodePort(std::shared_ptr<net::NetClient> client, std::shared_ptr<net::KeyPins> pins)
      : client_(std::move(client)), pins_(pins ? std::move(pins) : std::make_shared<net::KeyPins>()) {}

  std::optional<std::uint32_t> my_id() const override {
    auto id = client_->my_id();
    if (!id) return std::nullopt;
    return id->value();
  }

  std::shared_ptr<ServerSession> server_session() const override {
    auto reg = client_->server_session();
    // No registration with a server means a null session, which callers must test for.
    if (!reg) return nullptr;
    return std::make_shared<NodeSession>(reg->session, client_->clock());
  }

  std::optional<sign::Key32> pin_get(std::uint32_t id) override {
    auto key = pins_->get(id);
    if (!key) return std::nullopt;
    return to_key(*key);
  }

  PinAnswer pin_check_and_pin(std::uint32_t id, const sign::Key32& key) override {
    net::Key32 k{};
    std::memcpy(k.data(), key.data(), k.size());
    const auto check = pins_->check_and_pin(id, k);
    PinAnswer answer;
    // Anything but New and Same is reported as Changed, so an outcome added later would count as a
    // mismatch.
    answer.outcome = check == net::PinCheck::New    ? PinOutcome::Pinned
                     : check == net::PinCheck::Same ? PinOutcome::Same
                                                    : PinOutcome::Changed;
    // The answer carries the key the store holds after the check; the offered key stands in only
    // if the lookup finds none.
    answer.pinned = to_key(pins_->get(id).value_or(k));
    return answer;
  }

  // Raised on every new server session and on every new-mail push.
  std::shared_ptr<core::Watch<std::uint64_t>> session_signal() override { return client_->mail_signal; }

 private:
  static sign::Key32 to_key(const net::Key32& k) {
    sign::Key32 out{};
    std::memcpy(out.data(), k.data(), out.size());
    return out;
  }

  std::shared_ptr<net::NetClient> client_;
  std::shared_ptr<net::KeyPins> pins_;
};

}  // namespace

std::shared_ptr<NetPort> net_port(std::shared_ptr<net::NetClient> client, std::shared_ptr<net::KeyPins> pins) {
  return std::make_shared<NodePort>(std::move(client), std::move(pins));
}

}  // namespace zavc::messenger
