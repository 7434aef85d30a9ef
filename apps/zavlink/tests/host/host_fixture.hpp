// A registry whose sessions use test doubles for their threads, and a viewer
// that speaks to it over loopback QUIC.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "host/accept.hpp"
#include "host/item_receiver.hpp"
#include "host/session.hpp"
#include "loopback_support.hpp"
#include "zavc/core/stream.hpp"
#include "zavc/net/gate.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/wire/frame.hpp"
#include "zavc/wire/host_msg.hpp"

namespace zavc::host::testing {

using namespace std::chrono_literals;
using p2p::testing::Loopback;

class FakeWorkers final : public SessionWorkers {
 public:
  Result<void> spawn_capture(const std::shared_ptr<HostSession>& session) override {
    auto tx = session->view->take_frame_sender();
    if (!tx) return {};
    std::lock_guard lock(mutex);
    ++captures;
    if (first_frame) (void)tx->try_send(*first_frame);
    frame_senders.push_back(std::move(*tx));
    return {};
  }
  Result<void> spawn_input(InputReceiver events, const std::shared_ptr<HostSession>&) override {
    if (input_fails) return fail("поток не запустился");
    std::lock_guard lock(mutex);
    inputs.push_back(std::move(events));
    return {};
  }
  Result<void> start_clipboard(const std::shared_ptr<HostSession>&, clip::TextReceiver,
                               std::shared_ptr<std::atomic<bool>>, std::function<void(std::string)>) override {
    return {};
  }
  Result<std::unique_ptr<OwnerUse>> watch_owner() override { return std::make_unique<OwnerUse>(); }
  bool owner_active() override { return owner; }
  void update_share_frames(std::span<const CaptureControl* const>) override {}
  void receive_items(p2p::RecvStream stream, std::shared_ptr<HostSession> session,
                     std::shared_ptr<HostSessions> registry, std::string name, std::string label) override {
    ++items;
    if (forward_items) {
      forward_items(std::move(stream), std::move(session), std::move(registry), std::move(name), std::move(label));
    } else {
      stream.stop(9);
    }
  }

  std::mutex mutex;
  int captures = 0;
  std::optional<wire::EncodedFrame> first_frame;
  std::vector<FrameSender> frame_senders;
  std::vector<InputReceiver> inputs;
  std::atomic<bool> owner{false};
  std::atomic<int> items{0};
  bool input_fails = false;
  ItemReceiver forward_items;  // set before the first session: the program's own receiver
};

inline wire::EncodedFrame test_frame(std::uint16_t w, std::uint16_t h) {
  wire::EncodedFrame f;
  f.width = w;
  f.height = h;
  f.key = true;
  f.data = {1, 2, 3, 4, 5};
  return f;
}

inline net::gate::Token token_of(std::uint8_t seed) {
  net::gate::Token t{};
  t.fill(seed);
  return t;
}

// The viewer's end of one session.
struct Viewer {
  p2p::Connection conn;
  p2p::SendStream send;
  p2p::RecvStream recv;
};

// What the host's tasks reach; it outlives the runtime of Loopback.
struct HostState {
  core::ManualClock clock;
  std::mutex out_mutex;
  std::string out;
  std::vector<HostEvent> events;
};

class HostLoop : public HostState, public Loopback {
 protected:
  // adjust: changes to the registry's environment (a call port, audio).
  explicit HostLoop(const std::function<void(HostEnv&)>& adjust = {}) {
    workers = std::make_shared<FakeWorkers>();
    HostEnv env;
    env.clock = &clock;
    env.workers = workers;
    env.monitors = [] {
      Monitor m;
      m.name = "Экран";
      m.width = 1920;
      m.height = 1080;
      m.primary = true;
      return Result<std::vector<Monitor>>(std::vector<Monitor>{m});
    };
    env.print = [this](std::string_view text) {
      std::lock_guard lock(out_mutex);
      out += text;
    };
    if (adjust) adjust(env);
    registry = HostSessions::create(env);
    registry->set_event_callback([this](HostEvent e) {
      std::lock_guard lock(out_mutex);
      events.push_back(std::move(e));
    });
    gate = std::make_shared<net::gate::Gate>(clock);
    host = make({std::string(p2p::testing::k_session), std::string(p2p::testing::k_pair), "zavc/other/1"});
    core::spawn(rt_.executor(), accept_loop(host, gate, registry, session_dispatch()));
  }
  // Every session task ends before the runtime goes.
  ~HostLoop() override {
    for (auto& v : viewers) run(v.close_and_wait());
    run(host.close_and_wait());
    zavc::test::wait_until([&] { return registry->size() == 0 && clock.sleepers() == 0; });
    rt_.shutdown();
  }

  // The viewer's connect under the label, from a viewer with this key.
  auto try_dial(const std::string& alpn, p2p::SecretKey key = p2p::generate_secret()) {
    auto ep = make({}, key);
    viewers.push_back(ep);
    return run(ep.connect(p2p::testing::addr_of(host), alpn, 5s));
  }

  // A connection under the label. A failed connect ends the case: there is
  // no connection to go on with.
  p2p::Connection dial(const std::string& alpn, p2p::SecretKey key = p2p::generate_secret()) {
    auto conn = try_dial(alpn, key);
    if (!conn) throw std::runtime_error("connect: " + conn.error().full());
    return *conn;
  }

  // Opens the control stream, sends the hello and reads the 9-byte reply.
  std::pair<Viewer, std::array<std::uint8_t, 9>> hello(p2p::Connection conn, std::string_view magic,
                                                       const net::gate::Token& token) {
    Viewer v{conn, {}, {}};
    std::array<std::uint8_t, 9> reply{};
    run([](Viewer& v, std::string_view magic, net::gate::Token token,
           std::array<std::uint8_t, 9>& reply) -> core::Task<void> {
      auto bi = co_await v.conn.open_bi();
      EXPECT_TRUE(bi.has_value());
      v.send = std::move(bi->send);
      v.recv = std::move(bi->recv);
      std::vector<std::uint8_t> h(magic.begin(), magic.end());
      h.insert(h.end(), token.begin(), token.end());
      EXPECT_TRUE(co_await v.send.write_all(h));
      // A reply lost to a close right after it reads as nine zero bytes.
      (void)co_await core::read_exact(v.recv, reply);
    }(v, magic, token, reply));
    return {std::move(v), reply};
  }

  std::optional<wire::HostMsg> next_msg(Viewer& v) {
    auto m = run(wire::read_host_msg(v.recv));
    if (!m) return std::nullopt;
    return *m;
  }

  // A viewer admitted with these rights whose session the host accepted.
  std::pair<p2p::Connection, Viewer> admitted_session(std::uint64_t rights, std::uint8_t seed) {
    auto secret = p2p::generate_secret();
    net::gate::admit(*gate, p2p::public_key_of(secret), token_of(seed), rights);
    auto conn = dial(std::string(p2p::testing::k_session), secret);
    auto [v, reply] = hello(conn, "ZLP1", token_of(seed));
    EXPECT_EQ(reply[4], 0) << "session refused";
    return {conn, std::move(v)};
  }

  // The next message of type M, skipping others; nothing once the stream ends.
  template <class M>
  std::optional<M> next_of(Viewer& v) {
    while (auto m = next_msg(v)) {
      if (auto* found = std::get_if<M>(&*m)) return *found;
    }
    return std::nullopt;
  }

  void send_msg(Viewer& v, const wire::ViewerMsg& msg) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(wire::encode_viewer_msg(msg, bytes));
    ASSERT_TRUE(run(v.send.write_all(bytes)));
  }

  p2p::CloseReason closed(const p2p::Connection& conn) {
    return run([](p2p::Connection c) -> core::Task<p2p::CloseReason> { co_return co_await c.closed(); }(conn));
  }

  std::string printed() {
    std::lock_guard lock(out_mutex);
    return out;
  }

  std::shared_ptr<FakeWorkers> workers;
  std::shared_ptr<HostSessions> registry;
  std::shared_ptr<net::gate::Gate> gate;
  p2p::Endpoint host;
  std::vector<p2p::Endpoint> viewers;
};

}  // namespace zavc::host::testing
