// The viewer's connect flow against real hosts on loopback QUIC: by ID
// through an in-process server, by address, by fallback code, on the local
// network and without the server.
#include <gtest/gtest.h>

#include <map>

#include "pairing_loopback.hpp"
#include "zavc/net/connect_flow.hpp"
#include "zavc/net/direct.hpp"
#include "zavc/net/pairing_host.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/proto/codec.hpp"

namespace zavc::pairing {
namespace {

using namespace testing;

// A stand-in for the service's server: resolves IDs and forwards the four
// pairing messages between registered clients, with fault switches.
class FakeServer {
 public:
  // The switches are read only after the resolve branch of handle(), so looking up an ID keeps
  // working whichever of them is set. If several are set, non_ack wins, then the lost session,
  // then the dropped forwards.
  struct Faults {
    bool drop_forwards = false;  // acknowledge, deliver nothing
    bool non_ack = false;        // answer forwards with a resolve reply
    // Fails only the reveal: the intent and the host's ack have already passed, so the loss
    // strikes in the middle of a pairing.
    bool lose_session_on_reveal = false;
  };
  struct Device {
    std::shared_ptr<PairingClient> client;
    proto::Signed binding;
    // Used twice: reported in the resolve reply, and checked again when an intent is to be
    // forwarded.
    bool online = true;
  };

  explicit FakeServer(core::Executor ex) : ex_(std::move(ex)), key_(new_key()) {}
  const sign::DeviceKey& key() const { return key_; }

  // The client must have been built with this server's key as its server_key, or it could not
  // verify the binding signed here. The link holds plain pointers: devices_ keeps the client
  // alive, and the server itself must outlive every request.
  void add(sign::DeviceId id, std::shared_ptr<PairingClient> c) {
    auto b = binding_for(key_, id, c->public_key());
    c->set_identity(id, b);
    devices_[id.value()] = Device{c, b};
    c->set_server(std::make_shared<Link>(this, c.get()));
  }
  // Throws for an ID that was not added. The reference is handed out without the lock, so the
  // tests change a device between connects, not during one.
  Device& device(sign::DeviceId id) { return devices_.at(id.value()); }
  Faults faults;

 private:
  struct Link final : ServerLink {
    Link(FakeServer* s, PairingClient* self) : s(s), self(self) {}
    core::Task<Result<proto::RdvServerMsg>> request(proto::RdvClientMsg msg) override {
      // handle() is an ordinary function that finishes before the co_return, so its lock is never
      // held across a suspension.
      co_return s->handle(self, std::move(msg));
    }
    FakeServer* s;
    PairingClient* self;
  };

  static proto::RdvServerMsg error(proto::Error::ErrorCode code) {
    proto::RdvServerMsg m;
    m.mutable_error()->set_code(code);
    return m;
  }

  // Compares the address of the client object, not its public key. It turns the link's plain
  // pointer back into shared ownership, which intents_ needs; a client that was not added gives
  // null.
  std::shared_ptr<PairingClient> by_key(const PairingClient* c) {
    for (auto& [_, d] : devices_) {
      if (d.client.get() == c) return d.client;
    }
    return nullptr;
  }

  Result<proto::RdvServerMsg> handle(PairingClient* from, proto::RdvClientMsg msg) {
    std::lock_guard lock(mutex_);
    proto::RdvServerMsg ack;
    ack.mutable_ack();
    if (msg.has_resolve()) {
      auto it = devices_.find(msg.resolve().device_id());
      if (it == devices_.end()) return error(proto::Error::NotFound);
      proto::RdvServerMsg r;
      *r.mutable_resolved()->mutable_binding() = it->second.binding;
      r.mutable_resolved()->set_online(it->second.online);
      return r;
    }
    if (faults.non_ack) {
      proto::RdvServerMsg r;
      r.mutable_resolved()->set_online(true);
      return r;
    }
    if (msg.has_forward_reveal() && faults.lose_session_on_reveal) {
      // A failed Result, unlike the Error replies elsewhere in handle(): it means the link broke,
      // not that the server refused.
      return fail(server_unavailable("связь с сервером потеряна"));
    }
    if (faults.drop_forwards) return ack;
    if (msg.has_forward_intent()) {
      auto ci = *proto::decode<proto::ConnectIntent>(sign::ByteView(msg.forward_intent().payload()));
      auto it = devices_.find(ci.target_id());
      if (it == devices_.end()) return error(proto::Error::NotFound);
      if (!it->second.online) return error(proto::Error::Offline);
      // The later messages name only the intent, so both ends are stored under its ID before the
      // host's task is started and can answer.
      intents_[ci.intent_id()] = {by_key(from), it->second.client};
      // Spawned, not waited for: the viewer gets its ack at once and the host's answer arrives as
      // a separate forwarded message.
      core::spawn(ex_, on_forwarded_m1(it->second.client, msg.forward_intent()));
      return ack;
    }
    // An unknown intent gives a pair of nulls, which the callers turn into NotFound.
    auto route =
        [&](const std::string& intent) -> std::pair<std::shared_ptr<PairingClient>, std::shared_ptr<PairingClient>> {
      auto it = intents_.find(intent);
      if (it == intents_.end()) return {};
      return it->second;
    };
    if (msg.has_forward_reveal()) {
      auto rv = *proto::decode<proto::Reveal>(sign::ByteView(msg.forward_reveal().payload()));
      auto [viewer, host] = route(rv.intent_id());
      if (!host) return error(proto::Error::NotFound);
      core::spawn(ex_, on_forwarded_m3(host, msg.forward_reveal()));
      return ack;
    }
    // What is left travels from host to viewer: the intent ack and the decision, each wrapped in a
    // Forwarded message.
    proto::Forwarded fwd;
    std::string intent;
    if (msg.has_forward_intent_ack()) {
      *fwd.mutable_intent_ack() = msg.forward_intent_ack();
      intent = proto::decode<proto::IntentAck>(sign::ByteView(fwd.intent_ack().payload()))->intent_id();
    } else if (msg.has_forward_decision()) {
      *fwd.mutable_decision() = msg.forward_decision();
      intent = proto::decode<proto::Decision>(sign::ByteView(fwd.decision().payload()))->intent_id();
    } else {
      return error(proto::Error::BadRequest);
    }
    auto [viewer, host] = route(intent);
    if (!viewer) return error(proto::Error::NotFound);
    // The key comes from the client that owns the link, not from anything the message claims.
    fwd.set_from_device_key(std::string(sign::ByteView(from->public_key()).str()));
    viewer->deliver_forwarded(fwd);
    return ack;
  }

  core::Executor ex_;
  sign::DeviceKey key_;
  // Recursive: a delivery may resume the viewer inline, which sends again.
  std::recursive_mutex mutex_;
  std::map<std::uint32_t, Device> devices_;
  // Intent ID to its two ends: first is the viewer, second the host.
  std::map<std::string, std::pair<std::shared_ptr<PairingClient>, std::shared_ptr<PairingClient>>> intents_;
};

class Connect : public LoopbackPair {
 protected:
  // start() creates host_ and viewer_, so it has to come before add(). It is given the fake
  // server's key instead of the fixture's server_key_, so that the bindings made by add() verify.
  Connect() : server_(rt_.executor()) {
    start(server_.key());
    server_.add(host_id_, host_);
    server_.add(viewer_id_, viewer_);

    node_.endpoint = viewer_ep_;
    node_.client = viewer_;
    node_.pins = std::make_shared<net::KeyPins>(dir_ / "known_hosts.txt");
    // Short waits, because some cases make the host silent on purpose and have to sit them out.
    node_.server.m2 = 500ms;
    node_.server.m4 = 500ms;
    node_.direct.reply = 3s;
    node_.direct.decision = 3s;
  }
  // Stops the tasks while server_, node_ and dir_ still exist. The base destructor runs after they
  // are gone, and its own stop() then returns at once.
  ~Connect() override { stop(); }

  // The host is live on the local network under its ID.
  void lan_on() {
    net::pairing::LanSearch lan;
    auto addr = host_addr();
    auto id = host_id_;
    // A key other than the host's yields an address with no socket in it, not an error.
    lan.find_peer = [addr](const Key32& k) { return k == addr.key ? addr : p2p::EndpointAddr{k, std::nullopt, {}}; };
    // Answers at once either way and ignores the duration, so a missing ID costs no waiting. The
    // address and ID are captured by value because the callback outlives this function.
    lan.wait_for_id = [addr, id](sign::DeviceId want, core::Duration) -> core::Task<std::optional<LanHit>> {
      if (want != id) co_return std::nullopt;
      co_return LanHit{id, addr};
    };
    node_.lan = lan;
  }

  Result<proto::SessionGrant> connect(net::target::ConnectTarget t, ConnectMode mode = ConnectMode::Auto,
                                      std::uint32_t requested_mode = 1) {
    // Each call starts with an empty list, so a test can compare the statuses of its latest
    // connect exactly.
    statuses_.clear();
    ConnectRequest req;
    req.display_name = "Зритель";
    req.on_status = [this](const std::string& s) { statuses_.push_back(s); };
    req.on_code = [this](const std::string& c) { code_ = c; };
    req.target = std::move(t);
    req.requested_mode = requested_mode;
    req.mode = mode;
    auto r = core::block_on(rt_.executor(), request_access(node_, std::move(req)));
    // Checked after every outcome, refusals and timeouts included: no request may stay registered
    // in the viewer once the flow has returned.
    EXPECT_EQ(viewer_->pending_count(), 0u);
    return r;
  }

  // The check code has to agree in three places: the grant, the on_code callback and what the
  // host's person was shown. A failed ASSERT leaves only this helper; the calling test goes on.
  void expect_paired(const Result<proto::SessionGrant>& g, proto::DiscoveryMode mode) {
    ASSERT_TRUE(g) << g.error().full();
    ASSERT_TRUE(answerer_.last);
    EXPECT_EQ(g->check_code, answerer_.last->code);
    EXPECT_EQ(code_, answerer_.last->code);
    EXPECT_EQ(g->discovery, mode);
    EXPECT_EQ(g->host_key, host_key_.public_key());
    // The token must open the host's gate for the viewer's key, with exactly the rights the grant
    // names.
    EXPECT_EQ(net::gate::take(host_->gate(), viewer_key_.public_key(), g->session_token), g->granted_permissions);
  }

  test::TempDir dir_;
  FakeServer server_;
  sign::DeviceId host_id_ = make_id(48291305), viewer_id_ = make_id(12345678);
  ConnectNode node_;
  std::vector<std::string> statuses_;
  std::string code_;
};

TEST_F(Connect, ByIdThroughTheServerPinsTheHost) {
  auto g = connect(host_id_);
  expect_paired(g, proto::DISCOVERY_MODE_SERVER);
  EXPECT_EQ(g->host_id, host_id_.value());
  EXPECT_FALSE(answerer_.last->direct);
  EXPECT_EQ(statuses_, std::vector<std::string>{"запрос через сервер…"});
  EXPECT_EQ(node_.pins->get(host_id_.value()), host_key_.public_key());
}

TEST_F(Connect, ChangedHostKeyIsRefusedAfterPairing) {
  Key32 other{};
  other.fill(7);
  // Plays the part of an earlier pairing under this ID with another key, 32 bytes of 7, so the
  // host's real key no longer matches.
  node_.pins->check_and_pin(host_id_.value(), other);
  auto g = connect(host_id_);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().text(),
            "у " + sign::device_id::fmt(host_id_) +
                " другой ключ, чем при прошлых подключениях — возможна подмена. Подключение отменено");
}

// All cases share one fixture, so each fault is put back before the next. The host that never
// answers comes last, since its settings are not restored.
TEST_F(Connect, ServerPathRefusalsAndSilence) {
  answerer_.answer.allow = false;
  EXPECT_EQ(connect(host_id_).error().text(), "на хосте отклонили запрос");
  answerer_.answer.allow = true;

  // The viewer's own ID is registered too, so this refusal differs from the one for an ID the
  // server does not know.
  EXPECT_EQ(connect(viewer_id_).error().text(), "это ID этого компьютера");
  EXPECT_EQ(connect(make_id(99988877)).error().text(), "такого ID нет");

  server_.device(host_id_).online = false;
  EXPECT_EQ(connect(host_id_).error().text(), "устройство не в сети — на нём должен быть открыт Zavlink");
  server_.device(host_id_).online = true;

  // The forward is acknowledged but nothing reaches the host, so only the viewer's own time limit
  // can end this attempt.
  server_.faults.drop_forwards = true;
  EXPECT_EQ(connect(host_id_).error().text(), "хост не отвечает");
  server_.faults.drop_forwards = false;

  server_.faults.non_ack = true;
  auto r = connect(host_id_);
  ASSERT_FALSE(r);
  // Only the beginning is compared: it names the kind of reply that came in place of an ack.
  EXPECT_TRUE(r.error().text().starts_with("Resolved(")) << r.error().text();
  server_.faults.non_ack = false;

  answerer_.never = true;
  answerer_.clock = &core::system_clock();
  EXPECT_EQ(connect(host_id_).error().text(), "на хосте не ответили");
}

TEST_F(Connect, LostServerFallsBackToAKnownComputer) {
  server_.faults.lose_session_on_reveal = true;
  auto unknown = connect(host_id_);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), sign::device_id::fmt(host_id_) +
                                        " вам ещё не знаком — без сервера подключиться можно по IP или по коду "
                                        "запасного режима");
  EXPECT_EQ(statuses_.back(), "сервер недоступен — пробую запасной путь…");

  // Paired before: found by its pinned key.
  node_.pins->check_and_pin(host_id_.value(), host_key_.public_key());
  lan_on();
  // The search by ID must find nothing here: in Auto mode a hit would connect over the local
  // network without touching the server. find_peer still knows the host by its key, and that is
  // the route under test.
  node_.lan->wait_for_id = [](sign::DeviceId, core::Duration) -> core::Task<std::optional<LanHit>> {
    co_return std::nullopt;
  };
  auto g = connect(host_id_);
  expect_paired(g, proto::DISCOVERY_MODE_FALLBACK);
  EXPECT_EQ(statuses_, (std::vector<std::string>{"запрос через сервер…", "сервер недоступен — пробую запасной путь…",
                                                 "ищу знакомый компьютер без сервера (локальная сеть, DHT)…"}));
}

TEST_F(Connect, ServerDown) {
  viewer_->set_server(nullptr);
  EXPECT_EQ(connect(host_id_).error().text(),
            "нет связи с сервером, а " + sign::device_id::fmt(host_id_) +
                " вам ещё не знаком. Подключитесь по IP или попросите у собеседника код запасного режима");
  // The refusal comes before the first step is announced.
  EXPECT_TRUE(statuses_.empty());
}

TEST_F(Connect, ByAddressReadsTheKeyRecord) {
  core::TaskGroup service;
  auto tcp = core::block_on(rt_.executor(),
                            net::direct::start(service, asio::ip::make_address("127.0.0.1"), 0, host_key_.public_key(),
                                               *host_ep_.port_v4(), core::system_clock()));
  ASSERT_TRUE(tcp) << tcp.error().full();
  // This is the TCP port of the key record service, while the second status below shows the host's
  // QUIC port. The two ports come from separate sockets, so the viewer learned the second from the
  // record.
  auto text = "127.0.0.1:" + std::to_string(tcp->port());
  auto g = connect(net::target::Address{text});
  expect_paired(g, proto::DISCOVERY_MODE_DIRECT_IP);
  EXPECT_TRUE(answerer_.last->direct);
  EXPECT_EQ(statuses_[0], "узнаю ключ компьютера по адресу " + text + "…");
  EXPECT_EQ(statuses_[1], "соединяюсь напрямую с 127.0.0.1:" + std::to_string(*host_ep_.port_v4()) + "…");
  // The group's tasks must have ended before the group leaves scope.
  service.cancel();
  EXPECT_TRUE(service.wait_blocking(5s));
}

TEST_F(Connect, ByFallbackCodeAndOnTheLocalNetwork) {
  lan_on();
  // The code is made from the host's key alone; the address comes from find_peer.
  auto code = net::target::format_fallback_code(host_key_.public_key());
  auto target = net::target::parse(code);
  ASSERT_TRUE(target);
  expect_paired(connect(*target), proto::DISCOVERY_MODE_FALLBACK);

  expect_paired(connect(host_id_, ConnectMode::Lan), proto::DISCOVERY_MODE_LAN);
  EXPECT_EQ(statuses_, std::vector<std::string>{"ищу в локальной сети…"});
  // The server is up and knows this ID, yet Auto takes the local hit: no server status appears.
  expect_paired(connect(host_id_, ConnectMode::Auto), proto::DISCOVERY_MODE_LAN);
  EXPECT_EQ(statuses_, std::vector<std::string>{"найден в локальной сети — соединяюсь напрямую…"});

  // Registered nowhere, yet the error speaks of the local network and not of an unknown ID.
  auto missing = make_id(55566677);
  EXPECT_EQ(connect(missing, ConnectMode::Lan).error().text(),
            "в локальной сети " + sign::device_id::fmt(missing) + " не найден");
  EXPECT_EQ(connect(host_id_, ConnectMode::DirectIp).error().text(),
            "в режиме «По IP» введите адрес, например 192.168.1.20 или host:7844");
  // No search at all is reported differently from a search that found nothing.
  node_.lan.reset();
  EXPECT_EQ(connect(host_id_, ConnectMode::Lan).error().text(), "поиск в локальной сети выключен");
}

TEST_F(Connect, CodeOfThisComputerIsRefusedBeforeDialling) {
  auto g = connect(viewer_key_.public_key());
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().text(), "это этот же компьютер");
}

}  // namespace
}  // namespace zavc::pairing
