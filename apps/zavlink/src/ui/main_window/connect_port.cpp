#include "ui/main_window/connect_port.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include "main/own_name.hpp"
#include "zavc/viewer/connect.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/connect_flow.hpp"

namespace zavc::ui::main_window {

namespace {

using namespace asio::experimental::awaitable_operators;

class ConnectionLink final : public ViewerLink {
 public:
  explicit ConnectionLink(p2p::Connection conn) : conn_(std::move(conn)) {}
  void bye() override { conn_.close(0, "bye"); }

 private:
  p2p::Connection conn_;
};

core::Task<void> attempt(std::shared_ptr<net::NetNode> node, ConnectJob job, ConnectEvents events) {
  net::pairing::ConnectRequest req;
  req.display_name = main::own_computer_name();
  req.on_status = [f = events.status](const std::string& s) { f(s); };
  req.on_code = [f = events.code](const std::string& c) { f(c); };
  req.target = job.target;
  req.requested_mode = static_cast<std::uint32_t>(job.kind.mode);
  req.mode = pairing_mode(job.method);
  auto cn = std::make_shared<net::pairing::ConnectNode>(net::pairing::connect_node(*node));
  auto grant = co_await net::pairing::request_access(*cn, std::move(req));
  if (!grant) {
    events.failed(access_failed_text(grant.error(), job.kind.call));
    co_return;
  }
  events.status(job.kind.mode == SessionMode::Call ? "ответили — соединяю…" : "разрешено — открываю экран…");
  auto session = co_await viewer::connect(node->endpoint, *grant);
  if (!session) {
    events.failed("Не удалось соединиться с компьютером: " + session.error().full());
    co_return;
  }
  PortSession s;
  s.granted = grant->granted_permissions;
  s.discovery = grant->discovery;
  s.relayed = session->path == p2p::PathKind::Relay;
  s.host_id = grant->host_id;
  s.link = std::make_shared<ConnectionLink>(session->conn);
  s.session = std::make_shared<viewer::ViewerSession>(std::move(*session));
  events.connected(std::move(s));
}

core::Task<void> cancellable(std::shared_ptr<net::NetNode> node, ConnectJob job, ConnectEvents events,
                             std::shared_ptr<core::Notify> cancel) {
  co_await (attempt(std::move(node), std::move(job), std::move(events)) || cancel->wait());
}

}  // namespace

net::pairing::ConnectMode pairing_mode(ui::ConnectMethod method) {
  switch (method) {
    case ui::ConnectMethod::Lan:
      return net::pairing::ConnectMode::Lan;
    case ui::ConnectMethod::Ip:
      return net::pairing::ConnectMode::DirectIp;
    case ui::ConnectMethod::Fallback:
      return net::pairing::ConnectMode::Fallback;
    case ui::ConnectMethod::Auto:
      break;
  }
  return net::pairing::ConnectMode::Auto;
}

std::function<void()> NodeConnectPort::start(ConnectJob job, ConnectEvents events) {
  auto node = node_->get();
  if (!node) {
    events.failed(std::string(k_network_starting));
    return [] {};
  }
  auto cancel = std::make_shared<core::Notify>();
  // The attempt belongs to the node: closing the node ends and awaits it.
  auto tasks = node->tasks;
  if (!tasks->spawn(ex_, cancellable(std::move(node), std::move(job), std::move(events), cancel))) {
    return [] {};
  }
  return [cancel] { cancel->notify_one(); };
}

}  // namespace zavc::ui::main_window
