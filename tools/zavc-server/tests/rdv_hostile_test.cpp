// Hostile clients of the rendezvous service: replies nobody reads, probes of
// who is online, and one sender's flood of pairing requests.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "rdv_support.hpp"
#include "zavc/net/rdv.hpp"
#include "zavc/proto/framing.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/sign/crypto.hpp"

namespace zavc::server::rdv::testing {
namespace {

bool got_id(net::NetNode& n) { return n.status.own_id->get().has_value(); }

core::Task<Result<proto::RdvServerMsg>> ask_rdv(std::shared_ptr<net::NetClient> c, proto::RdvClientMsg m) {
  auto reg = c->server_session();
  if (!reg) co_return std::unexpected(reg.error());
  co_return co_await net::rdv::request(reg->session, std::move(m));
}

proto::RdvClientMsg resolve_of(std::uint32_t id) {
  proto::RdvClientMsg m;
  m.mutable_resolve()->set_device_id(id);
  return m;
}

proto::Signed sign_msg(const sign::DeviceKey& key, sign::DeviceContext ctx, const google::protobuf::Message& m) {
  auto s = sign::crypto::sign(key, ctx, m.SerializeAsString());
  proto::Signed out;
  out.set_payload(s.payload);
  out.set_signature(s.signature);
  return out;
}

class Hostile : public RdvFixture {
 protected:
  proto::RdvServerMsg must(std::shared_ptr<net::NetClient> c, proto::RdvClientMsg m) {
    auto r = core::block_on(rt_.executor(), ask_rdv(std::move(c), std::move(m)));
    EXPECT_TRUE(r) << r.error().full();
    return r ? *r : proto::RdvServerMsg{};
  }
  p2p::EndpointAddr server_addr() {
    return {public_key(), std::nullopt, {p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), port_)}};
  }
  // A session that said no hello and never registered.
  std::shared_ptr<net::ServerSession> stranger() {
    auto ep = p2p::Endpoint::bind(rt_.executor(), p2p::testing::loopback_config({}));
    EXPECT_TRUE(ep);
    strangers_.push_back(*ep);
    auto s = core::block_on(rt_.executor(),
                            net::rdv::open_session(*ep, tasks_, server_addr(), core::system_clock(), 5s, 2s));
    EXPECT_TRUE(s) << s.error().full();
    return s ? s->session : nullptr;
  }
  ~Hostile() override {
    for (auto& e : strangers_) core::block_on(rt_.executor(), e.close_and_wait());
  }
  std::vector<p2p::Endpoint> strangers_;
};

// One connection sends Resolve requests as fast as it can and reads none of
// the replies: the service stops reading it, memory stays flat, and a real
// client's requests are still answered.
TEST_F(Hostile, UnreadRepliesDoNotPileUp) {
  start_server();
  auto& host = start_node(node_config());
  auto& viewer = start_node(node_config());
  ASSERT_TRUE(test::wait_until([&] { return got_id(host) && got_id(viewer); }));
  auto host_id = host.status.own_id->get()->value();

  auto cfg = p2p::testing::loopback_config({});
  cfg.transport.stream_window = 64u << 10;
  cfg.transport.send_buffer = 256u << 10;
  auto ep = p2p::Endpoint::bind(rt_.executor(), cfg);
  ASSERT_TRUE(ep);
  strangers_.push_back(*ep);
  auto conn = core::block_on(rt_.executor(), ep->connect(server_addr(), std::string(k_alpn), 5s));
  ASSERT_TRUE(conn) << conn.error().full();

  // 4,000 requests in each write; no hello first.
  std::vector<std::uint8_t> batch;
  for (std::uint32_t i = 0; i < 4000; ++i) {
    auto m = resolve_of(host_id);
    m.set_request_id(i + 1);
    auto f = proto::framing::frame(m, proto::framing::k_limit);
    batch.insert(batch.end(), f->begin(), f->end());
  }
  auto written = std::make_shared<std::atomic<std::size_t>>(0);
  auto flood = [](p2p::Connection c, std::vector<std::uint8_t> batch,
                  std::shared_ptr<std::atomic<std::size_t>> written) -> core::Task<void> {
    auto bi = co_await c.open_bi();
    if (!bi) co_return;
    while (co_await bi->send.write_all(batch)) *written += 4000;
  };
  auto before = zavc::test::live_heap_bytes();
  core::spawn(rt_.executor(), flood(*conn, batch, written));

  std::size_t most_queued = 0, most_live = 0;
  auto t0 = std::chrono::steady_clock::now();
  int answered = 0;
  while (std::chrono::steady_clock::now() - t0 < 4s) {
    auto asked = std::chrono::steady_clock::now();
    auto r = must(viewer.client, resolve_of(host_id));
    EXPECT_TRUE(r.has_resolved());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    ++answered;
    most_queued = std::max(most_queued, service_->queued_bytes());
    most_live = std::max(most_live, zavc::test::live_heap_bytes());
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(*written, 0u);
  EXPECT_GE(answered, 3);
  // One reply may go over the bound.
  EXPECT_LE(most_queued, (256u << 10) + 1024) << *written << " requests written";
  EXPECT_LT(most_live - std::min(most_live, before), 20u << 20) << *written << " requests written";
  conn->close(0, {});
}

// Whether a device is online is told only to registered sessions its
// presence setting lets see it; a wake request answers the same for any ID.
TEST_F(Hostile, ResolveAndWakeTellOnlyWhatPresenceAllows) {
  start_server();
  auto& host = start_node(node_config());
  auto& viewer = start_node(node_config());
  ASSERT_TRUE(test::wait_until([&] { return got_id(host) && got_id(viewer); }));
  auto host_id = host.status.own_id->get()->value();
  auto viewer_id = viewer.status.own_id->get()->value();

  EXPECT_TRUE(must(viewer.client, resolve_of(host_id)).resolved().online());
  auto anon = stranger();
  ASSERT_TRUE(anon);
  auto r = core::block_on(rt_.executor(), net::rdv::request(anon, resolve_of(host_id)));
  ASSERT_TRUE(r && r->has_resolved());
  EXPECT_FALSE(r->resolved().online()) << "an unregistered session learnt who is online";

  struct Case {
    int mode;
    std::vector<std::uint32_t> allowed;
    bool seen;
  };
  for (const auto& c : {Case{2, {}, false}, Case{1, {viewer_id + 1}, false}, Case{1, {viewer_id}, true}}) {
    proto::RdvClientMsg set;
    set.mutable_presence_set()->set_visibility(c.mode);
    for (auto id : c.allowed) set.mutable_presence_set()->add_device_ids(id);
    ASSERT_TRUE(must(host.client, set).has_ack());
    auto got = must(viewer.client, resolve_of(host_id));
    ASSERT_TRUE(got.has_resolved());
    EXPECT_EQ(got.resolved().online(), c.seen) << "mode " << c.mode;
  }

  proto::RdvClientMsg wake;
  wake.mutable_push_wake()->set_target_id(host_id);
  auto known = must(viewer.client, wake);
  wake.mutable_push_wake()->set_target_id(123456789);
  auto unknown = must(viewer.client, wake);
  EXPECT_EQ(known.msg_case(), unknown.msg_case());
  EXPECT_TRUE(unknown.has_ack());
}

// A registered client forwards thousands of M1s with fresh intent ids; the
// pairing another viewer has in flight goes on.
TEST_F(Hostile, OneSenderCannotPushOutOthersPairings) {
  start_server();
  auto& host = start_node(node_config());
  auto& viewer = start_node(node_config());
  auto& flooder = start_node(node_config());
  ASSERT_TRUE(test::wait_until([&] { return got_id(host) && got_id(viewer) && got_id(flooder); }));
  auto host_id = host.status.own_id->get()->value();
  host.client->set_forwarded_handlers([](std::shared_ptr<net::NetClient>, proto::Forwarded) {}, nullptr);

  auto m1_from = [&](net::NetNode& n, const std::string& intent) {
    proto::ConnectIntent ci;
    ci.set_intent_id(intent);
    ci.set_target_id(host_id);
    proto::RdvClientMsg m;
    *m.mutable_forward_intent() = sign_msg(n.client->device_key(), sign::SignContext::M1, ci);
    return m;
  };
  std::string intent(16, '\x05');
  ASSERT_TRUE(must(viewer.client, m1_from(viewer, intent)).has_ack());

  // Replies are acks or, once the host's queue is full, refusals.
  std::vector<proto::RdvClientMsg> flood;
  for (std::uint32_t i = 0; i < 4200; ++i) {
    std::string id(16, '\0');
    std::memcpy(id.data(), &i, sizeof i);
    id[15] = '\x7f';
    flood.push_back(m1_from(flooder, id));
  }
  auto send_all = [](std::shared_ptr<net::NetClient> c, std::vector<proto::RdvClientMsg> msgs) -> core::Task<void> {
    auto reg = c->server_session();
    if (!reg) co_return;
    for (auto& m : msgs) {
      if (!co_await net::rdv::request(reg->session, std::move(m))) co_return;
    }
  };
  // Eight requests in flight at a time.
  std::vector<std::future<void>> senders;
  for (std::size_t part = 0; part < 8; ++part) {
    std::vector<proto::RdvClientMsg> share;
    for (std::size_t i = part; i < flood.size(); i += 8) share.push_back(std::move(flood[i]));
    senders.push_back(core::spawn_future(rt_.executor(), send_all(flooder.client, std::move(share))));
  }
  for (auto& f : senders) f.get();

  proto::IntentAck ack;
  ack.set_intent_id(intent);
  ack.set_status(proto::IntentAck::Accepted);
  proto::RdvClientMsg m2;
  *m2.mutable_forward_intent_ack() = sign_msg(host.client->device_key(), sign::SignContext::M2, ack);
  auto r = must(host.client, m2);
  EXPECT_TRUE(r.has_ack()) << "the viewer's pairing was pushed out: " << net::rdv::error_text(r);
}

}  // namespace
}  // namespace zavc::server::rdv::testing

namespace zavc::server::rdv::testing {
namespace {

// A report is taken only when the session's own device signed it as the
// reporter; anything else is refused and never reaches the log.
TEST_F(Hostile, AReportIsTakenOnlyFromItsOwnSigner) {
  start_server();
  auto cfg = node_config();
  const auto key = cfg.device_key;
  auto& reporter = start_node(std::move(cfg));
  auto& other = start_node(node_config());
  ASSERT_TRUE(test::wait_until([&] { return got_id(reporter) && got_id(other); }));
  const auto own = reporter.status.own_id->get()->value();
  const auto target = other.status.own_id->get()->value();

  auto report = [&](std::uint32_t from, std::uint32_t about, const sign::DeviceKey& by, sign::DeviceContext ctx) {
    proto::AbuseReport body;
    body.set_reporter(from);
    body.set_reported(about);
    body.set_source(1);
    body.set_reason("Жалоба из сообщений. Последнее сообщение: спам");
    auto s = sign::crypto::sign(by, ctx, body.SerializeAsString());
    proto::RdvClientMsg m;
    m.mutable_report()->set_payload(s.payload);
    m.mutable_report()->set_signature(s.signature);
    return must(reporter.client, m);
  };
  const auto stranger_key = sign::crypto::generate_device_key();
  ASSERT_TRUE(stranger_key);
  struct Case {
    const char* what;
    std::uint32_t from;
    const sign::DeviceKey* by;
    sign::DeviceContext ctx;
    bool taken;
  };
  const Case cases[] = {
      {"own, signed", own, key.get(), sign::SignContext::AbuseReport, true},
      {"another reporter", target, key.get(), sign::SignContext::AbuseReport, false},
      {"another key", own, &*stranger_key, sign::SignContext::AbuseReport, false},
      {"another context", own, key.get(), sign::SignContext::Mail, false},
  };
  for (const auto& c : cases) {
    auto got = report(c.from, target, *c.by, c.ctx);
    EXPECT_EQ(got.has_ack(), c.taken) << c.what;
    EXPECT_EQ(got.has_error(), !c.taken) << c.what;
  }
}

}  // namespace
}  // namespace zavc::server::rdv::testing

namespace zavc::server::rdv::testing {
namespace {

// A client on the wire, request by request: connects, says hello and
// registers; then reads only when asked to.
struct RawClient {
  p2p::Endpoint ep;
  p2p::Connection conn;
  std::shared_ptr<p2p::SendStream> send;
  std::shared_ptr<p2p::RecvStream> recv;
  std::uint32_t id = 0;

  static std::vector<std::uint8_t> frame(proto::RdvClientMsg m, std::uint32_t number) {
    m.set_request_id(number);
    return proto::framing::frame(m, proto::framing::k_limit).value_or(std::vector<std::uint8_t>{});
  }
  core::Task<bool> put(proto::RdvClientMsg m, std::uint32_t number) {
    auto written = co_await send->write_all(frame(std::move(m), number));
    co_return written.has_value();
  }
  core::Task<std::optional<proto::RdvServerMsg>> reply() {
    auto r = co_await proto::framing::read_msg<proto::RdvServerMsg>(*recv, proto::framing::k_limit);
    if (!r || !*r) co_return std::nullopt;
    co_return std::move(**r);
  }
  core::Task<std::optional<proto::RdvServerMsg>> ask(proto::RdvClientMsg m, std::uint32_t number) {
    const bool put_ok = co_await put(std::move(m), number);
    if (!put_ok) co_return std::nullopt;
    auto r = co_await reply();
    co_return r;
  }
  static core::Task<std::optional<RawClient>> join(p2p::EndpointConfig cfg, p2p::EndpointAddr server) {
    RawClient c;
    auto ep = p2p::Endpoint::bind(co_await asio::this_coro::executor, std::move(cfg));
    if (!ep) co_return std::nullopt;
    c.ep = *ep;
    auto conn = co_await c.ep.connect(server, std::string(k_alpn), 5s);
    if (!conn) co_return std::nullopt;
    c.conn = *conn;
    auto bi = co_await conn->open_bi();
    if (!bi) co_return std::nullopt;
    c.send = std::make_shared<p2p::SendStream>(std::move(bi->send));
    c.recv = std::make_shared<p2p::RecvStream>(std::move(bi->recv));
    proto::RdvClientMsg hello;
    hello.mutable_hello();
    auto h = co_await c.ask(hello, 1);
    if (!h || !h->has_hello()) co_return std::nullopt;
    proto::RdvClientMsg reg;
    reg.mutable_register_()->set_pow_nonce(0);  // no work asked
    auto r = co_await c.ask(reg, 2);
    proto::IdBinding b;
    if (!r || !r->has_registered() || !b.ParseFromString(r->registered().binding().payload())) co_return std::nullopt;
    c.id = b.device_id();
    co_return c;
  }
};

proto::RdvClientMsg profile_get() {
  proto::RdvClientMsg m;
  m.mutable_profile_get()->add_device_ids(1);
  return m;
}

// Holds every worker thread of a runtime while it lives: the packets that
// come for that runtime's sockets meanwhile wait in the kernel.
class Hold {
 public:
  Hold(core::Runtime& rt, int workers) : workers_(workers) {
    for (int i = 0; i < workers; ++i) {
      asio::post(rt.executor(), [s = state_] {
        ++s->held;
        s->gate.wait();
      });
    }
  }
  ~Hold() { state_->open.set_value(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  bool holding() const {
    return test::wait_until([&] { return state_->held.load() == workers_; });
  }

 private:
  struct State {
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<int> held{0};
  };
  int workers_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// On a server with one thread, a registered client pipelines requests and
// reads no reply. Another client's answers do not wait behind the flood: while
// it goes on, each is answered after a handful of the flooder's. And the
// flooder gets little: once its unread replies fill its window and the send
// buffer, it is not read any more, so none pile up in its session's queue.
TEST(HostileFlood, UnreadRepliesHoldUpNoOtherClient) {
  core::Runtime server_rt(1), client_rt(2), flooder_rt(1);
  struct Log {
    std::atomic<std::uint32_t> flooder{0};
    std::atomic<std::size_t> flooder_answers{0};
    std::atomic<std::size_t> at_others{0};  // flooder_answers at the other's last request
  };
  auto log = std::make_shared<Log>();
  auto fill = [](proto::RdvServerMsg& reply) {
    reply.mutable_profiles()->add_profiles()->set_nick(std::string(64, 'n'));
  };
  Config config;
  config.server_seed.fill(0x42);
  config.profiles = [log, fill](std::uint32_t self, const proto::RdvClientMsg&, const KeyOf&,
                                proto::RdvServerMsg& reply) {
    if (self == log->flooder) {
      ++log->flooder_answers;
    } else {
      log->at_others = log->flooder_answers.load();
    }
    fill(reply);
  };
  proto::RdvServerMsg one_reply;
  fill(one_reply);
  one_reply.set_request_id(100000);
  const std::size_t reply_size = proto::framing::frame(one_reply, proto::framing::k_limit)->size();
  auto service = RdvService::open(config);
  ASSERT_TRUE(service) << service.error().full();
  auto cfg = loopback({std::string(k_alpn)});
  cfg.secret.seed = config.server_seed;
  limit_transport(cfg);
  auto server_ep = p2p::Endpoint::bind(server_rt.executor(), cfg);
  ASSERT_TRUE(server_ep) << server_ep.error().full();
  core::TaskGroup serving;
  serving.spawn(server_rt.executor(), serve(*server_ep, *service));
  const p2p::EndpointAddr at{server_ep->key(), std::nullopt, {server_ep->bound_sockets().at(0)}};

  auto flooder_cfg = loopback({});
  flooder_cfg.transport.stream_window = 64u << 10;
  flooder_cfg.transport.connection_window = 128u << 10;
  auto flooder = core::block_on(flooder_rt.executor(), RawClient::join(flooder_cfg, at));
  auto other = core::block_on(client_rt.executor(), RawClient::join(loopback({}), at));
  ASSERT_TRUE(flooder && other);
  log->flooder = flooder->id;

  std::vector<std::uint8_t> batch;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    auto f = RawClient::frame(profile_get(), 10 + i);
    batch.insert(batch.end(), f.begin(), f.end());
  }
  auto flood = [](std::shared_ptr<p2p::SendStream> s, std::vector<std::uint8_t> batch) -> core::Task<void> {
    while (co_await s->write_all(batch)) {
    }
  };
  core::TaskGroup flooding;
  flooding.spawn(flooder_rt.executor(), flood(flooder->send, std::move(batch)));
  ASSERT_TRUE(test::wait_until([&] { return log->flooder_answers >= 200; }));

  // The count starts when the other's request waits at the server's socket:
  // the server and the flooder are held until it has left. Counted from when
  // this thread asked, it took in all the flooder got while a busy machine
  // kept the other client from a CPU; and a flood sent while the server is
  // held could fill the socket and drop the request.
  std::size_t most_ahead = 0, rounds_in_flood = 0;
  for (std::uint32_t i = 0; i < 5; ++i) {
    std::size_t before = 0;
    {
      Hold flooder_side(flooder_rt, 1), server_side(server_rt, 1);
      ASSERT_TRUE(flooder_side.holding() && server_side.holding());
      before = log->flooder_answers;
      // What the client sends from here on is the request's packet: with the
      // server held it has nothing else to send but an acknowledgement it
      // owes, which goes with the request.
      const auto sent = other->conn.path_stats().bytes_sent;
      ASSERT_TRUE(core::block_on(client_rt.executor(), other->put(profile_get(), 10 + i)));
      ASSERT_TRUE(test::wait_until([&] { return other->conn.path_stats().bytes_sent > sent; }));
    }
    auto r = core::block_on(client_rt.executor(), other->reply());
    ASSERT_TRUE(r && r->has_profiles());
    most_ahead = std::max(most_ahead, log->at_others - before);
    if (log->flooder_answers > before) ++rounds_in_flood;
  }
  EXPECT_GT(rounds_in_flood, 0u) << "the flood was over before the other client asked";
  EXPECT_LE(most_ahead, 100u) << "flooder's requests answered between the other's request and its answer";

  // A reply waits for the transport once the send buffer is full; the other
  // client's round trips then give the flooder's reader time to go on, if it
  // would.
  ASSERT_TRUE(test::wait_until(
      [&] { return (*service)->queued_bytes() > 0 && log->flooder_answers * reply_size >= (256u << 10); }, 30s));
  for (std::uint32_t i = 0; i < 5; ++i) {
    auto r = core::block_on(client_rt.executor(), other->ask(profile_get(), 20 + i));
    ASSERT_TRUE(r && r->has_profiles());
  }
  // At most the rest of the turn in which the transport became full.
  EXPECT_LE((*service)->queued_bytes(), 8 * reply_size) << "replies queued behind the transport";
  EXPECT_LE(log->flooder_answers * reply_size, (64u << 10) + (256u << 10) + 8 * reply_size)
      << log->flooder_answers << " answers";

  flooding.cancel();
  (void)flooding.wait_blocking(5s);
  core::block_on(flooder_rt.executor(), flooder->ep.close_and_wait());
  core::block_on(client_rt.executor(), other->ep.close_and_wait());
  core::block_on(server_rt.executor(), server_ep->close_and_wait());
  serving.cancel();
  EXPECT_TRUE(serving.wait_blocking(5s));
  server_rt.shutdown();
  client_rt.shutdown();
  flooder_rt.shutdown();
}

}  // namespace
}  // namespace zavc::server::rdv::testing
