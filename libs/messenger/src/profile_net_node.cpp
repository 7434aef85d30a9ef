// NetPort over net::NetNode.
#include "zavc/messenger/profile_net_node.hpp"

#include "zavc/net/rdv.hpp"

namespace zavc::messenger {

namespace {

// Connects the messenger's NetPort interface to a network node by forwarding to the node's client
// and its pinned keys. node_port passes on the node's shared pointers, so the port keeps both
// objects in use beyond the call. Each server_session call wraps the current session in a new
// NodeSession, which adds no time limit of its own and turns all request errors except an
// oversized request into retryable ones.
class NodeSession final : public ServerSession {
 public:
  explicit NodeSession(std::shared_ptr<net::ServerSession> session) : session_(std::move(session)) {}
  bool has_feature(std::string_view feature) const override { return session_->has_feature(feature); }
  core::Task<Result<proto::RdvServerMsg>> exchange(proto::RdvClientMsg request) override {
    auto reply = co_await net::rdv::request(session_, std::move(request));
    if (reply) co_return reply;
    // A request too large for the server fails the same way every time;
    // anything else is the link and worth another pass.
    if (reply.error().is(net::RdvError::TooLarge)) co_return std::unexpected(reply.error());
    co_return std::unexpected(server_unavailable(reply.error().text()));
  }

 private:
  std::shared_ptr<net::ServerSession> session_;
};

class NodePort final : public NetPort {
 public:
  NodePort(std::shared_ptr<net::NetClient> client, std::shared_ptr<net::KeyPins> pins)
      : client_(std::move(client)), pins_(std::move(pins)) {}

  std::optional<std::uint32_t> my_id() const override {
    auto id = client_->my_id();
    if (!id) return std::nullopt;
    return id->value();
  }
  std::shared_ptr<ServerSession> server_session() const override {
    auto reg = client_->server_session();
    // The registration and the session inside it can each be null; both cases mean there is no
    // session now.
    if (!reg || !reg->session) return nullptr;
    return std::make_shared<NodeSession>(reg->session);
  }
  std::optional<sign::Key32> pin_get(std::uint32_t id) override {
    if (!pins_) return std::nullopt;
    return pins_->get(id);
  }
  PinAnswer pin_check_and_pin(std::uint32_t id, const sign::Key32& key) override {
    // Without a key store nothing is remembered: the answer is Pinned with the offered key on each
    // call.
    if (!pins_) return {PinOutcome::Pinned, key};
    auto check = pins_->check_and_pin(id, key);
    // Starts as Pinned and is changed only for Same and Changed. The key is read back after the
    // check, with the offered one used if the store returns none.
    PinAnswer out{PinOutcome::Pinned, pins_->get(id).value_or(key)};
    if (check == net::PinCheck::Same) out.outcome = PinOutcome::Same;
    if (check == net::PinCheck::Changed) out.outcome = PinOutcome::Changed;
    return out;
  }
  // The node raises its mail signal on every new server session.
  std::shared_ptr<core::Watch<std::uint64_t>> session_signal() override { return client_->mail_signal; }

 private:
  std::shared_ptr<net::NetClient> client_;
  // May be null, so each method that uses it tests it first.
  std::shared_ptr<net::KeyPins> pins_;
};

}  // namespace

std::shared_ptr<NetPort> node_port(const net::NetNode& node) {
  return std::make_shared<NodePort>(node.client, node.pins);
}

}  // namespace zavc::messenger
