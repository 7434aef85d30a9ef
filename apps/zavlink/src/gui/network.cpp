#include "gui/network.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/calls/hub.hpp"
#include "gui/id_cache.hpp"
#include "host/accept.hpp"
#include "host/pairing_direct.hpp"
#include "main/direct_port.hpp"
#include "main/own_name.hpp"
#include "main/server_config.hpp"
#include "zavc/viewer/connect.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/net/connect_target.hpp"
#include "zavc/net/hex.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::gui {

namespace {

using namespace asio::experimental::awaitable_operators;

constexpr std::string_view k_log = "zavlink_poc::gui";
constexpr auto k_close_wait = std::chrono::seconds(2);

void report_failure(const area::NetworkSink& sink, std::string text) {
  ZLOG_WARN(k_log, "сеть не запустилась", log::kv("error", text));
  if (sink.failed) sink.failed(std::move(text));
}

area::LocalServices local_services(const net::NetNode& node, bool ip_wanted) {
  area::LocalServices s;
  s.fallback_code = net::target::format_fallback_code(node.endpoint.key());
  s.lan_visible = node.lan && node.lan->advertise;
  s.lan_text = s.lan_visible ? "включено" : "выключено";
  std::optional<std::uint16_t> port;
  if (node.direct_ip_addr) port = node.direct_ip_addr->port();
  s.ip_accept = port.has_value();
  s.ip_text = ip_accept_text(port, ip_wanted);
  return s;
}

}  // namespace

void KnownViewers::set_pins(std::shared_ptr<const net::KeyPins> pins) {
  std::lock_guard lock(mutex_);
  pins_ = std::move(pins);
}

bool KnownViewers::contains(const net::Key32& key) const {
  if (trusted_ && trusted_(key)) return true;
  std::shared_ptr<const net::KeyPins> pins;
  {
    std::lock_guard lock(mutex_);
    pins = pins_;
  }
  return pins && pins->pinned_by_session(key);
}

core::Task<net::RequestAnswer> RefuseAll::ask(net::IncomingRequest) { co_return net::RequestAnswer{}; }

core::Task<void> start_network(NetworkInputs in, area::NetworkSink sink) {
  auto key = net::identity::load_or_create(in.data_dir / "device.key");
  if (!key) {
    report_failure(sink, "Ключ устройства не прочитан: " + key.error().full());
    co_return;
  }
  const std::string own_key_hex = net::to_hex(key->public_key());
  const std::filesystem::path id_path = in.data_dir / "id.txt";
  std::optional<std::string> cached_id;
  if (auto text = core::read_file(id_path, 4096)) cached_id = parse_id_cache(*text, own_key_hex);
  if (cached_id && sink.server)
    sink.server(area::ServerView{id_for_card(*cached_id), ui::ServerState::Connecting, "", ""});

  auto server = main::server_config();
  if (!server) {
    report_failure(sink, server.error().full());
    co_return;
  }

  net::NodeConfig config;
  config.server = std::move(*server);
  config.session_alpns = {std::string(viewer::k_session_alpn)};
  config.known_hosts_path = in.data_dir / "known_hosts.txt";
  config.device_key = std::make_shared<const sign::DeviceKey>(std::move(*key));
  config.request_handler = in.requests ? in.requests : std::make_shared<RefuseAll>();
  // Holds no reference to the node: the node keeps this function.
  auto known = std::make_shared<KnownViewers>(std::move(in.trusted_viewer));
  config.known_viewer = [known](const net::Key32& key) { return known->contains(key); };
  if (in.ip) config.direct_ip_port = main::direct_ip_port();
  config.lan = in.lan;
  net::client::take_test_hooks(config, in.hooks);
  config.lan_advertise = in.lan;
  auto started = co_await net::client::start(std::move(config));
  if (!started) {
    report_failure(sink, "Сеть не запустилась: " + started.error().full());
    co_return;
  }
  auto node = std::make_shared<net::NetNode>(std::move(*started));
  known->set_pins(node->pins);

  auto dispatch = host::session_dispatch();
  auto pair = pairing::pair_handler(node->pairing);
  dispatch->add(std::string(host::k_pair_alpn),
                host::LabelHandler{[pair](p2p::Connection conn, std::shared_ptr<host::HostSessions>, host::StartSlot) {
                                     return pair(std::move(conn));
                                   },
                                   std::string(host::k_pair_failure_log)});
  node->tasks->spawn(co_await asio::this_coro::executor,
                     host::accept_loop(node->endpoint, node->pairing->shared_gate(), in.sessions, dispatch));
  if (sink.services) sink.services(local_services(*node, in.ip));
  // The port it got when the fixed one was taken (or a test asked for any).
  if (node->direct_ip_addr) ZLOG_INFO(k_log, "приём по IP включён", log::kv("port", node->direct_ip_addr->port()));
  in.node_slot->set(node);
  for (const auto& hook : in.node_started) hook(node);

  auto own = node->status.own_id->subscribe();
  auto id_problem = node->status.id_problem->subscribe();
  auto link_problem = node->status.link_problem->subscribe();
  // What the log said last: nothing yet, the link up, or the link down.
  std::optional<bool> link_logged;
  bool first = true;
  for (;;) {
    std::string display;
    if (auto id = node->my_id()) {
      const std::string text = sign::device_id::fmt(*id);
      // The call legs name this computer in their rosters and speaker lists:
      // without it a peer never sees us speak. Both hubs, as the test tones
      // put a viewer's legs on their own; unchanged texts are a no-op.
      for (const auto& hub : in.hubs) calls::set_hub_identity(*hub, text, main::own_computer_name());
      if (text != cached_id) {
        (void)core::write_file_atomic(id_path, id_cache_line(text, own_key_hex));
        cached_id = text;
      }
    }
    if (cached_id) display = *cached_id;
    area::ServerView view;
    view.id_text = id_for_card(display);
    if (node->client->is_server_connected()) {
      if (link_logged != true) ZLOG_INFO(k_log, "связь с сервером есть", log::kv("id", display));
      link_logged = true;
      view.state = ui::ServerState::Ready;
    } else {
      view.id_problem = id_problem.get().value_or("");
      view.link_problem = link_problem.get().value_or("");
      const bool quiet_first = first && view.id_problem.empty() && view.link_problem.empty();
      if (link_logged != false && !quiet_first) {
        ZLOG_INFO(k_log, "нет связи с сервером", log::kv("reason", view.link_problem),
                  log::kv("note", view.id_problem));
      }
      link_logged = false;
      view.state = ui::ServerState::Offline;
    }
    first = false;
    if (sink.server) sink.server(std::move(view));
    auto changed = co_await (own.changed() || id_problem.changed() || link_problem.changed());
    const bool open = std::visit([](bool b) { return b; }, changed);
    if (!open || (in.run_ending && in.run_ending->load())) co_return;
  }
}

void shutdown_network(core::Runtime& runtime, const std::shared_ptr<net::NetNode>& node) {
  if (!node) return;
  core::block_on(runtime.executor(), core::with_timeout(core::system_clock(), k_close_wait, net::client::close(*node)));
}

}  // namespace zavc::gui
