// Connections of one endpoint run on strands of their own: one that is
// stuck holds up no other, and each keeps its bytes in order while they all
// run at once, also when the endpoint receives on several sockets.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "loopback_support.hpp"

namespace zavc::p2p {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using core::Task;

// Packet paths that hand each packet to the addressed path on that path's
// own strand. Sends to one address can be held at a gate: the sending
// connection's strand then waits inside send().
class PipeNet : public std::enable_shared_from_this<PipeNet> {
 public:
  class Path final : public Transport, public std::enable_shared_from_this<Path> {
   public:
    Path(std::shared_ptr<PipeNet> net, core::Executor ex, UdpAddr addr)
        : net_(std::move(net)), strand_(asio::make_strand(ex)), addr_(addr) {}
    PathKind kind() const override { return PathKind::Direct; }
    UdpAddr local_endpoint() const override { return addr_; }
    void send(const UdpAddr& to, std::span<const std::uint8_t> data, std::size_t segment) override {
      net_->carry(addr_, to, data, segment == 0 ? data.size() : segment);
    }
    void start(Receiver receiver) override {
      std::lock_guard lock(m_);
      receiver_ = std::move(receiver);
    }
    void stop() override {
      std::lock_guard lock(m_);
      receiver_ = nullptr;
    }
    void receive(std::vector<std::vector<std::uint8_t>> pkts, UdpAddr from) {
      asio::post(strand_, [this, self = shared_from_this(), pkts = std::move(pkts), from] {
        Receiver r;
        {
          std::lock_guard lock(m_);
          r = receiver_;
        }
        if (!r) return;
        std::vector<RxDatagram> batch;
        for (auto& p : pkts) batch.push_back({p, from});
        r(*this, batch);
      });
    }

   private:
    std::shared_ptr<PipeNet> net_;
    core::Executor strand_;
    UdpAddr addr_;
    std::mutex m_;
    Receiver receiver_;
  };

  // A path at address n. Several paths at one address (sockets sharing a
  // port) take the packets sent there in turns, each on its own strand.
  std::shared_ptr<Path> add(core::Executor ex, int n) {
    auto p = std::make_shared<Path>(shared_from_this(), ex,
                                    UdpAddr(asio::ip::make_address("127.77.0." + std::to_string(n)), 4000));
    std::lock_guard lock(m_);
    paths_[p->local_endpoint()].push_back(p);
    return p;
  }

  // Sends to `to` wait until open() while the gate is shut.
  void shut(UdpAddr to) {
    std::lock_guard lock(m_);
    gated_ = to;
  }
  void open() {
    {
      std::lock_guard lock(m_);
      gated_.reset();
    }
    cv_.notify_all();
  }
  // Waits until a send is held at the gate.
  bool wait_held(std::chrono::seconds limit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return held_ > 0; });
  }

 private:
  void carry(UdpAddr from, UdpAddr to, std::span<const std::uint8_t> data, std::size_t segment) {
    std::shared_ptr<Path> dest;
    {
      std::unique_lock lock(m_);
      if (gated_ == to) {
        ++held_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return gated_ != to; });
        --held_;
      }
      auto it = paths_.find(to);
      if (it == paths_.end()) return;
      dest = it->second[turn_++ % it->second.size()].lock();
    }
    if (!dest) return;
    std::vector<std::vector<std::uint8_t>> pkts;
    for (std::size_t off = 0; off < data.size(); off += segment) {
      auto part = data.subspan(off, std::min(segment, data.size() - off));
      pkts.emplace_back(part.begin(), part.end());
    }
    dest->receive(std::move(pkts), from);
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::map<UdpAddr, std::vector<std::weak_ptr<Path>>> paths_;
  std::size_t turn_ = 0;
  std::optional<UdpAddr> gated_;
  int held_ = 0;
};

// Where an echo server's connections should be served: `right_thread`
// says whether the calling thread is one; `strays` counts the reads of a
// stream that ran elsewhere, or on another thread than its first.
struct Placement {
  std::function<bool()> right_thread;
  std::atomic<int> strays{0};
  // Streams the server has begun to echo.
  void started() {
    std::lock_guard lock(m);
    ++streams;
    cv.notify_all();
  }
  void wait_started(int n) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return streams >= n; });
  }
  std::mutex m;
  std::condition_variable cv;
  int streams = 0;
};

// Echoes every stream of every connection it accepts; ends once the
// endpoint is closed and every connection's task is over. With a
// placement, each connection is served on its own strand.
Task<void> echo_server(Endpoint server, std::shared_ptr<Placement> place = nullptr) {
  auto ex = co_await asio::this_coro::executor;
  co_await core::with_task_group([&](core::TaskGroup& sessions) -> Task<void> {
    for (;;) {
      auto in = co_await server.accept();
      if (!in) co_return;
      auto at = place ? in->executor() : ex;
      sessions.spawn(at, [](Incoming in, std::shared_ptr<Placement> place) -> Task<void> {
        auto c = co_await in.handshake();
        if (!c) co_return;
        co_await core::with_task_group([&](core::TaskGroup& streams) -> Task<void> {
          for (;;) {
            auto bi = co_await c->accept_bi();
            if (!bi) co_return;
            streams.spawn(co_await asio::this_coro::executor,
                          [](BiStream bi, std::shared_ptr<Placement> place) -> Task<void> {
                            const auto first = std::this_thread::get_id();
                            if (place) place->started();
                            std::vector<std::uint8_t> buf(64 << 10);
                            for (;;) {
                              auto n = co_await bi.recv.read_some(buf);
                              if (place && (std::this_thread::get_id() != first || !place->right_thread()))
                                ++place->strays;
                              if (!n || *n == 0) break;
                              if (!co_await bi.send.write_all({buf.data(), *n})) co_return;
                            }
                            (void)bi.send.finish();
                          }(std::move(*bi), place));
          }
        });
      }(std::move(*in), place));
    }
  });
}

// Event loops of one thread each, as a server gives its endpoint.
struct Loops {
  explicit Loops(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) loops.push_back(std::make_unique<core::Runtime>(1));
  }
  std::vector<core::Executor> executors() const {
    std::vector<core::Executor> out;
    for (auto& l : loops) out.push_back(l->executor());
    return out;
  }
  bool on_one() const {
    return std::any_of(loops.begin(), loops.end(),
                       [](auto& l) { return l->io().get_executor().running_in_this_thread(); });
  }
  // Runs what is queued on every loop; the endpoint must be gone after it,
  // before the loops go.
  void flush() {
    for (auto& l : loops) l->flush();
  }
  std::shared_ptr<Placement> placement() const {
    auto p = std::make_shared<Placement>();
    p->right_thread = [this] { return on_one(); };
    return p;
  }
  std::vector<std::unique_ptr<core::Runtime>> loops;
};

// Closes the clients, then the server, and lets the loops run what the
// closed connections left before the case's runtime goes. `paths`: the
// server's own sockets where the case made them; they go with it.
void end_echoes(core::Runtime& rt, Loops& loops, std::vector<Endpoint>& clients, Endpoint& server,
                std::future<void>& serving, std::vector<std::shared_ptr<Transport>> paths = {}) {
  for (auto& c : clients) core::block_on(rt.executor(), c.close_and_wait());
  core::block_on(rt.executor(), server.close_and_wait());
  serving.get();
  server = Endpoint();
  paths.clear();
  loops.flush();
  rt.shutdown();
}

// Sends `data` on a new stream and reads the echo back whole.
Task<Result<std::vector<std::uint8_t>>> round_trip(Connection c, std::vector<std::uint8_t> data) {
  auto bi = co_await c.open_bi();
  CO_TRY(bi);
  using namespace asio::experimental::awaitable_operators;
  auto write = [](SendStream s, std::vector<std::uint8_t> d) -> Task<bool> {
    // Pieces of uneven size, so the echo is made of many packets.
    std::size_t off = 0, step = 1000;
    while (off < d.size()) {
      std::size_t n = std::min(step, d.size() - off);
      if (!co_await s.write_all({d.data() + off, n})) co_return false;
      off += n;
      step = step * 7 % 30011 + 1;
    }
    co_return s.finish().has_value();
  };
  auto [sent, back] =
      co_await (write(std::move(bi->send), std::move(data)) && core::read_to_end(bi->recv, std::size_t(64) << 20));
  if (!sent) co_return fail("отправка не удалась");
  co_return back;
}

Task<Result<Connection>> dial(Endpoint client, EndpointAddr to) {
  co_return co_await client.connect(to, k_session, 10s);
}

TEST(Strands, ConnectionHeldInItsSendHoldsUpNoOther) {
  core::Runtime rt(4);
  auto net = std::make_shared<PipeNet>();
  auto s_path = net->add(rt.executor(), 1), a_path = net->add(rt.executor(), 2), b_path = net->add(rt.executor(), 3);
  auto server = *Endpoint::over(rt.executor(), loopback_config({k_session}), {s_path});
  auto a = *Endpoint::over(rt.executor(), loopback_config({}), {a_path});
  auto b = *Endpoint::over(rt.executor(), loopback_config({}), {b_path});
  core::spawn(rt.executor(), echo_server(server));
  EndpointAddr to{server.key(), std::nullopt, {s_path->local_endpoint()}};
  auto ca = core::block_on(rt.executor(), dial(a, to));
  auto cb = core::block_on(rt.executor(), dial(b, to));
  ASSERT_TRUE(ca && cb);

  // The server's connection to A stops in its first send to A...
  net->shut(a_path->local_endpoint());
  struct Reopen {
    PipeNet& net;
    ~Reopen() { net.open(); }
  } reopen{*net};
  auto a_echo = core::spawn_future(rt.executor(), round_trip(*ca, pattern(20'000, 1)));
  ASSERT_TRUE(net->wait_held(10s));
  // ...while B is served all the same.
  auto b_echo = core::spawn_future(rt.executor(), round_trip(*cb, pattern(50'000, 2)));
  ASSERT_EQ(b_echo.wait_for(10s), std::future_status::ready) << "B waited for A's connection";
  auto b_back = b_echo.get();
  ASSERT_TRUE(b_back) << b_back.error().full();
  EXPECT_EQ(*b_back, pattern(50'000, 2));

  net->open();
  auto a_back = a_echo.get();
  ASSERT_TRUE(a_back) << a_back.error().full();
  EXPECT_EQ(*a_back, pattern(20'000, 1));
  for (auto* e : {&a, &b, &server}) core::block_on(rt.executor(), e->close_and_wait());
  rt.shutdown();
}

// Echoes 2 streams of `bytes` on each of `clients` connections at once and
// checks each comes back whole and in order.
void echo_in_order(core::Runtime& rt, const EndpointAddr& to, const std::vector<Endpoint>& clients, std::size_t bytes) {
  std::vector<std::future<Result<std::vector<std::uint8_t>>>> echoes;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    auto c = core::block_on(rt.executor(), dial(clients[i], to));
    ASSERT_TRUE(c) << c.error().full();
    // Two streams per connection, so a connection's own streams interleave too.
    for (std::uint32_t k = 0; k < 2; ++k) {
      echoes.push_back(core::spawn_future(rt.executor(), round_trip(*c, pattern(bytes, 10 * i + k))));
    }
  }
  for (std::size_t i = 0; i < echoes.size(); ++i) {
    SCOPED_TRACE(i);
    auto back = echoes[i].get();
    ASSERT_TRUE(back) << back.error().full();
    EXPECT_TRUE(*back == pattern(bytes, static_cast<std::uint32_t>(10 * (i / 2) + i % 2)));
  }
}

TEST(Strands, ConnectionsOnManyThreadsEachKeepTheirOrder) {
  // With several sockets the kernel spreads the clients over them: 16
  // clients leave one of 4 sockets without any at odds of 1 in 100, so a
  // socket that does not receive fails the case. With loops, each socket and
  // the connections it takes run on a loop of their own.
  struct Case {
    std::size_t sockets;
    int clients;
    std::size_t bytes;
    bool loops;
  };
  for (Case tc : {Case{1, 8, 1 << 20, false}, Case{4, 16, 256 << 10, false}, Case{4, 16, 256 << 10, true}}) {
    SCOPED_TRACE(::testing::Message() << tc.sockets << (tc.loops ? " loops" : ""));
    Loops loops(tc.loops ? tc.sockets : 0);
    core::Runtime rt(4);
    auto cfg = loopback_config({k_session});
    cfg.receive_sockets = tc.sockets;
    cfg.receive_loops = loops.executors();
    std::shared_ptr<Placement> place = tc.loops ? loops.placement() : nullptr;
    auto server = *Endpoint::bind(rt.executor(), cfg);
    // Sockets that share a port are one address.
    EXPECT_EQ(server.bound_sockets().size(), 1u);
    auto serving = core::spawn_future(rt.executor(), echo_server(server, place));
    std::vector<Endpoint> clients;
    for (int i = 0; i < tc.clients; ++i) clients.push_back(*Endpoint::bind(rt.executor(), loopback_config({})));
    echo_in_order(rt, addr_of(server), clients, tc.bytes);
    if (place) {
      EXPECT_EQ(place->strays.load(), 0) << "a connection was served off its socket's loop";
    }
    end_echoes(rt, loops, clients, server, serving);
  }
}

// Sockets sharing a port that take a connection's packets in turns, each
// on its own strand or loop (as after a NAT rebinding, where the kernel may
// steer a connection to another socket): every connection is still found,
// from its first packet on, and keeps its order, and with loops it is
// served on one loop throughout.
TEST(Strands, PacketsArrivingOnAnotherSocketReachTheirConnection) {
  for (bool with_loops : {false, true}) {
    SCOPED_TRACE(with_loops);
    Loops loops(with_loops ? 3 : 0);
    core::Runtime rt(4);
    auto net = std::make_shared<PipeNet>();
    std::vector<std::shared_ptr<Transport>> sockets;
    for (std::size_t i = 0; i < 3; ++i)
      sockets.push_back(net->add(with_loops ? loops.loops[i]->executor() : rt.executor(), 1));
    auto cfg = loopback_config({k_session});
    cfg.receive_loops = loops.executors();
    std::shared_ptr<Placement> place = with_loops ? loops.placement() : nullptr;
    auto server = *Endpoint::over(rt.executor(), cfg, sockets);
    auto serving = core::spawn_future(rt.executor(), echo_server(server, place));
    std::vector<Endpoint> clients;
    for (int i = 0; i < 4; ++i) {
      clients.push_back(*Endpoint::over(rt.executor(), loopback_config({}), {net->add(rt.executor(), 2 + i)}));
    }
    echo_in_order(rt, {server.key(), std::nullopt, {sockets[0]->local_endpoint()}}, clients, 200'000);
    if (place) {
      EXPECT_EQ(place->strays.load(), 0) << "a connection moved off its loop";
    }
    end_echoes(rt, loops, clients, server, serving, std::move(sockets));
  }
}

// The endpoint closes while connections on several loops are in the middle
// of their streams: every connection ends, the clients' streams fail rather
// than hang, and nothing is left behind or used after it is freed.
TEST(Strands, ClosingWithConnectionsLiveOnSeveralLoops) {
  Loops loops(3);
  core::Runtime rt(4);
  auto cfg = loopback_config({k_session});
  cfg.receive_loops = loops.executors();
  auto server = *Endpoint::bind(rt.executor(), cfg);
  auto place = loops.placement();
  auto serving = core::spawn_future(rt.executor(), echo_server(server, place));
  std::vector<Endpoint> clients;
  std::vector<std::future<Result<std::vector<std::uint8_t>>>> echoes;
  for (int i = 0; i < 9; ++i) {
    clients.push_back(*Endpoint::bind(rt.executor(), loopback_config({})));
    auto c = core::block_on(rt.executor(), dial(clients.back(), addr_of(server)));
    ASSERT_TRUE(c) << c.error().full();
    // More than flow control lets through at once: still running at the close.
    echoes.push_back(core::spawn_future(rt.executor(), round_trip(*c, pattern(16u << 20, i))));
  }
  place->wait_started(9);
  core::block_on(rt.executor(), server.close_and_wait());
  serving.get();
  // A connection whose loop started it long before the last one may have
  // finished its echo by the close: then it must be whole. The rest fail.
  int failed = 0;
  for (std::size_t i = 0; i < echoes.size(); ++i) {
    auto echoed = echoes[i].get();
    if (!echoed) {
      ++failed;
      continue;
    }
    EXPECT_TRUE(*echoed == pattern(16u << 20, static_cast<std::uint32_t>(i)))
        << "connection " << i << " came back altered";
  }
  EXPECT_GT(failed, 0) << "the close ended no connection in the middle of its stream";
  server = Endpoint();
  loops.flush();
  for (auto& c : clients) core::block_on(rt.executor(), c.close_and_wait());
  rt.shutdown();
}

// A port already held, by a plain socket or by one that shares its port
// with others, is an error for an endpoint of several sockets too: it never
// joins another program's sockets.
TEST(Strands, SeveralSocketsOnATakenPortFailToBind) {
  core::Runtime rt(2);
  for (bool holder_shares : {false, true}) {
    SCOPED_TRACE(holder_shares);
    asio::ip::udp::socket holder(rt.io(), asio::ip::udp::v4());
    int one = 1;
    if (holder_shares) {
      ASSERT_EQ(setsockopt(holder.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one), 0);
    }
    holder.bind(UdpAddr(asio::ip::make_address("127.0.0.1"), 0));
    auto cfg = loopback_config({k_session});
    cfg.bind_v4 = holder.local_endpoint();
    cfg.receive_sockets = 3;
    auto ep = Endpoint::bind(rt.executor(), cfg);
    ASSERT_FALSE(ep.has_value());
    EXPECT_TRUE(ep.error().full().ends_with(": адрес уже занят")) << ep.error().full();
    EXPECT_NE(ep.error().logged().find("(EADDRINUSE: "), std::string::npos) << ep.error().logged();
  }
  rt.shutdown();
}

// Packets sent to `at` from a thousand sockets, each on a port of its own:
// how many of them `other` received.
int taken_of_a_thousand(asio::io_context& io, const UdpAddr& at, asio::ip::udp::socket& other) {
  for (int i = 0; i < 1000; ++i) {
    asio::ip::udp::socket flow(io, at.protocol());
    flow.send_to(asio::buffer("x", 1), at);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int got = 0;
  for (;;) {
    std::array<char, 16> buf{};
    asio::error_code ec;
    other.receive(asio::buffer(buf), 0, ec);
    if (ec) return got;
    ++got;
  }
}

// A socket of this user that joins the endpoint's port group later (as
// another program could, with SO_REUSEPORT on the same address and port)
// gets none of the group's packets, IPv4 or IPv6: a thousand flows all
// reach the endpoint's own sockets, and its clients are served.
TEST(Strands, ALaterMemberOfThePortGroupGetsNothing) {
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    Loops loops(0);
    core::Runtime rt(4);
    auto cfg = loopback_config({k_session});
    const UdpAddr any(asio::ip::make_address(host), 0);
    (any.address().is_v4() ? cfg.bind_v4 : cfg.bind_v6) = any;
    if (any.address().is_v6()) cfg.bind_v4.reset();
    cfg.receive_sockets = 4;
    auto server = Endpoint::bind(rt.executor(), cfg);
    if (!server && any.address().is_v6()) {
      rt.shutdown();
      continue;  // no IPv6 loopback here
    }
    ASSERT_TRUE(server) << server.error().full();
    const auto at = server->bound_sockets().at(0);
    asio::ip::udp::socket other(rt.io(), at.protocol());
    int one = 1;
    ASSERT_EQ(setsockopt(other.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one), 0);
    if (at.address().is_v6()) other.set_option(asio::ip::v6_only(true));
    other.bind(at);
    other.non_blocking(true);
    EXPECT_EQ(taken_of_a_thousand(rt.io(), at, other), 0) << "flows taken by the later member";

    auto serving = core::spawn_future(rt.executor(), echo_server(*server, nullptr));
    std::vector<Endpoint> clients;
    if (at.address().is_v4()) {
      for (int i = 0; i < 8; ++i) clients.push_back(*Endpoint::bind(rt.executor(), loopback_config({})));
      echo_in_order(rt, addr_of(*server), clients, 64 << 10);
    }
    end_echoes(rt, loops, clients, *server, serving);
  }
}

// Asked for any port, an endpoint of several sockets takes one nobody holds:
// the kernel would hand a socket with SO_REUSEPORT a port of another group
// of this user's (one in about seven with 4,000 held here), and its sockets
// would join that group and steer its packets.
TEST(Strands, AnyPortIsOneNoOtherGroupHolds) {
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  getrlimit(RLIMIT_NOFILE, &files);
  const std::size_t held_count = std::min<std::size_t>(4000, files.rlim_cur > 400 ? files.rlim_cur - 300 : 100);
  core::Runtime rt(2);
  std::vector<asio::ip::udp::socket> held;
  std::set<std::uint16_t> ports;
  const UdpAddr any(asio::ip::make_address("127.0.0.1"), 0);
  for (std::size_t i = 0; i < held_count; ++i) {
    asio::ip::udp::socket& h = held.emplace_back(rt.io(), asio::ip::udp::v4());
    int one = 1;
    ASSERT_EQ(setsockopt(h.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one), 0);
    h.bind(any);
    ports.insert(h.local_endpoint().port());
  }
  int landed = 0;
  for (int i = 0; i < 40; ++i) {
    auto cfg = loopback_config({k_session});
    cfg.bind_v4 = any;
    cfg.receive_sockets = 2;
    auto ep = Endpoint::bind(rt.executor(), cfg);
    ASSERT_TRUE(ep) << ep.error().full();
    landed += ports.count(ep->bound_sockets().at(0).port()) > 0;
    core::block_on(rt.executor(), ep->close_and_wait());
  }
  EXPECT_EQ(landed, 0) << "of 40 endpoints, on ports of " << held_count << " held by another group";
  rt.shutdown();
}

}  // namespace
}  // namespace zavc::p2p
