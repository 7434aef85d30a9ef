// Connections of one endpoint run on strands of their own: one that is
// stuck holds up no other, and each keeps its bytes in order while they all
// run at once, also when the endpoint receives on several sockets.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "zavc/core/runtime.hpp"
#include "zavc/core/stream.hpp"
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

// Echoes every stream of every connection it accepts.
Task<void> echo_server(Endpoint server) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto in = co_await server.accept();
    if (!in) co_return;
    core::spawn(ex, [](Incoming in) -> Task<void> {
      auto c = co_await in.handshake();
      if (!c) co_return;
      for (;;) {
        auto bi = co_await c->accept_bi();
        if (!bi) co_return;
        core::spawn(co_await asio::this_coro::executor, [](BiStream bi) -> Task<void> {
          std::vector<std::uint8_t> buf(64 << 10);
          for (;;) {
            auto n = co_await bi.recv.read_some(buf);
            if (!n || *n == 0) break;
            if (!co_await bi.send.write_all({buf.data(), *n})) co_return;
          }
          (void)bi.send.finish();
        }(std::move(*bi)));
      }
    }(std::move(*in)));
  }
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
  // socket that does not receive fails the case.
  struct Case {
    std::size_t sockets;
    int clients;
    std::size_t bytes;
  };
  for (Case tc : {Case{1, 8, 1 << 20}, Case{4, 16, 256 << 10}}) {
    SCOPED_TRACE(tc.sockets);
    core::Runtime rt(4);
    auto cfg = loopback_config({k_session});
    cfg.receive_sockets = tc.sockets;
    auto server = *Endpoint::bind(rt.executor(), cfg);
    // Sockets that share a port are one address.
    EXPECT_EQ(server.bound_sockets().size(), 1u);
    core::spawn(rt.executor(), echo_server(server));
    std::vector<Endpoint> clients;
    for (int i = 0; i < tc.clients; ++i) clients.push_back(*Endpoint::bind(rt.executor(), loopback_config({})));
    echo_in_order(rt, addr_of(server), clients, tc.bytes);
    for (auto& c : clients) core::block_on(rt.executor(), c.close_and_wait());
    core::block_on(rt.executor(), server.close_and_wait());
    rt.shutdown();
  }
}

// Sockets sharing a port that take a connection's packets in turns, each
// on its own strand (as after a NAT rebinding, where the kernel may steer a
// connection to another socket): every connection is still found, from its
// first packet on, and keeps its order.
TEST(Strands, PacketsArrivingOnAnotherSocketReachTheirConnection) {
  core::Runtime rt(4);
  auto net = std::make_shared<PipeNet>();
  std::vector<std::shared_ptr<Transport>> sockets;
  for (int i = 0; i < 3; ++i) sockets.push_back(net->add(rt.executor(), 1));
  auto server = *Endpoint::over(rt.executor(), loopback_config({k_session}), sockets);
  core::spawn(rt.executor(), echo_server(server));
  std::vector<Endpoint> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(*Endpoint::over(rt.executor(), loopback_config({}), {net->add(rt.executor(), 2 + i)}));
  }
  echo_in_order(rt, {server.key(), std::nullopt, {sockets[0]->local_endpoint()}}, clients, 200'000);
  for (auto& c : clients) core::block_on(rt.executor(), c.close_and_wait());
  core::block_on(rt.executor(), server.close_and_wait());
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
    if (holder_shares) ASSERT_EQ(setsockopt(holder.native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one), 0);
    holder.bind(UdpAddr(asio::ip::make_address("127.0.0.1"), 0));
    auto cfg = loopback_config({k_session});
    cfg.bind_v4 = holder.local_endpoint();
    cfg.receive_sockets = 3;
    auto ep = Endpoint::bind(rt.executor(), cfg);
    EXPECT_FALSE(ep.has_value());
  }
  rt.shutdown();
}

}  // namespace
}  // namespace zavc::p2p
