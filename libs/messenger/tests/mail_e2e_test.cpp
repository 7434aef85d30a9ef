// Two engines, each on its own network node and data folder, against a
// zavc-server process on loopback: texts, voice notes and receipts travel
// as sealed mail; mail waits on the server for a device that is away and
// for a server that restarts on the same database.
#include <gtest/gtest.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <algorithm>
#include <csignal>
#include <deque>
#include <regex>
#include <thread>

#include "zavc/core/fs.hpp"
#include "zavc/core/log_setup.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/net/pins.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"

using namespace std::chrono_literals;
using namespace zavc;
using namespace zavc::messenger;
using zavc::test::wait_until;

namespace {

constexpr auto k_wait = 30s;

std::string note_bytes(int records, std::size_t size) {
  std::string out;
  for (int i = 0; i < records; ++i) {
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(size & 0xFF));
    out.append(size, static_cast<char>('a' + i % 26));
  }
  return out;
}

core::Task<void> run_sync(EnginePtr e, std::shared_ptr<core::Notify> stop) {
  using namespace asio::experimental::awaitable_operators;
  co_await (engine::periodic_sync(std::move(e)) || stop->wait());
}

// One device: its key, folder, node and engine with its periodic sync.
struct Peer {
  std::string name;
  std::shared_ptr<const sign::DeviceKey> key =
      std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
  std::filesystem::path dir;
  std::optional<net::NetNode> node;
  EnginePtr engine;
  std::shared_ptr<core::Notify> stop;
  std::uint32_t id = 0;

  Chat chat(const std::string& chat_id) const {
    auto s = engine::snapshot(*engine);
    const Chat* c = store::find_chat(s.chats, chat_id);
    return c ? *c : Chat{};
  }
  std::optional<Msg> message(const std::string& chat_id, const std::string& msg_id) const {
    for (const auto& m : chat(chat_id).messages)
      if (m.id == msg_id) return m;
    return std::nullopt;
  }
};

class MailE2E : public ::testing::Test {
 protected:
  MailE2E() {
    if (std::getenv("ZAVC_LOG")) log::install(std::nullopt, log::filter_from_env());
  }
  ~MailE2E() override {
    for (auto& p : peers_) down(p);
    if (server_) server_->stop(SIGTERM);
    rt_.shutdown();
  }

  // The server and two devices that have pinned each other's keys.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_server());
    a_ = &add_peer("a");
    b_ = &add_peer("b");
    ASSERT_TRUE(a_->node && b_->node);
    pin_each_other(*a_, *b_);
  }

  void start_server() {
    server_ = test::ServerProcess::start({"--key", (dir_ / "server.key").string(), "--db",
                                          (dir_ / "server.sqlite").string(), "--quic-port", std::to_string(port_)});
    ASSERT_TRUE(server_->ready()) << server_->text();
    ASSERT_TRUE(std::regex_match(server_->value("ZAVC_SERVER_KEY"), std::regex("[0-9a-f]{64}")));
    ASSERT_TRUE(std::regex_match(server_->value("ZAVC_SERVER_ADDR"), std::regex("127\\.0\\.0\\.1:[0-9]+")));
    server_config_ = test::server_config(*server_);
    port_ = server_->port();
  }

  net::NodeConfig node_config(const Peer& p) {
    auto c = test::loopback_node(server_config_);
    c.first_attempt_wait = 10s;
    c.device_key = p.key;
    c.known_hosts_path = p.dir / "known_hosts.txt";
    // Quick retries so a restarted server is found again at once.
    c.timings = test::fast_timings();
    c.timings.connect_timeout = 3s;
    c.timings.request_timeout = 5s;
    c.timings.backoff_max = 300ms;
    c.timings.refusal_max = 300ms;
    return c;
  }

  Peer& add_peer(const std::string& name) {
    auto& p = peers_.emplace_back();
    p.name = name;
    p.dir = dir_ / name;
    EXPECT_TRUE(core::create_private_dir(p.dir));
    up(p);
    return p;
  }

  // Starts the node and the engine on the peer's folder.
  void up(Peer& p) {
    auto node = core::block_on(rt_.executor(), net::client::start(node_config(p)));
    ASSERT_TRUE(node) << node.error().full();
    p.node.emplace(std::move(*node));
    ASSERT_TRUE(wait_until([&] { return p.node->my_id().has_value(); }, k_wait)) << p.name << " has no ID";
    p.id = p.node->my_id()->value();
    EngineConfig cfg;
    cfg.runtime = rt_.executor();
    cfg.dir = p.dir;
    cfg.net = net_port(*p.node);
    cfg.device_key = p.key;
    cfg.is_contact = [](std::uint32_t) { return true; };
    p.engine = engine::open(std::move(cfg));
    p.stop = std::make_shared<core::Notify>();
    p.engine->tasks().spawn(rt_.executor(), run_sync(p.engine, p.stop));
  }

  void down(Peer& p) {
    if (!p.node) return;
    p.stop->notify_one();
    core::block_on(rt_.executor(), engine::stop(p.engine));
    core::block_on(rt_.executor(), net::client::close(*p.node));
    p.node.reset();
  }

  // As after a pairing: each side has pinned the other's key.
  void pin_each_other(Peer& a, Peer& b) {
    a.node->pins->check_and_pin(b.id, b.key->public_key());
    b.node->pins->check_and_pin(a.id, a.key->public_key());
  }

  std::string send(Peer& from, std::uint32_t to, const std::string& text) {
    const auto chat = engine::open_direct_chat(from.engine, to);
    auto r = engine::send_text(from.engine, chat, text);
    EXPECT_TRUE(r) << r.error().full();
    return from.chat(chat).messages.back().id;
  }

  // Items put back for a later pass wait for the next one: start passes
  // while waiting instead of waiting for the minute's timer.
  bool settle(Peer& p, const std::function<bool()>& cond) {
    return wait_until(
        [&] {
          if (cond()) return true;
          engine::kick(p.engine);
          std::this_thread::sleep_for(100ms);
          return cond();
        },
        k_wait);
  }

  bool has_text(const Peer& p, std::uint32_t peer, const std::string& text) {
    for (const auto& m : p.chat(store::direct_id(peer)).messages)
      if (m.text == text) return true;
    return false;
  }

  test::TempDir dir_;
  core::Runtime rt_{4};
  std::unique_ptr<test::ServerProcess> server_;
  net::ServerConfig server_config_;
  std::uint16_t port_ = 0;
  std::deque<Peer> peers_;
  Peer* a_ = nullptr;
  Peer* b_ = nullptr;
};

TEST_F(MailE2E, TextAndVoiceWithReceipts) {
  Peer& a = *a_;
  Peer& b = *b_;
  const std::string at_a = store::direct_id(b.id), at_b = store::direct_id(a.id);

  const auto id = send(a, b.id, "привет");
  ASSERT_TRUE(wait_until([&] { return has_text(b, a.id, "привет"); }, k_wait));
  auto got = b.chat(at_b).messages.back();
  EXPECT_EQ(got.id, id);
  EXPECT_EQ(got.from, a.id);
  // B's delivery receipt comes back to A by the new-mail push.
  ASSERT_TRUE(wait_until([&] { return a.message(at_a, id)->delivered == std::vector<std::uint32_t>{b.id}; }, k_wait));
  EXPECT_EQ(a.message(at_a, id)->state, MsgState::Sent);
  engine::mark_read(b.engine, at_b);
  ASSERT_TRUE(wait_until([&] { return a.message(at_a, id)->read == std::vector<std::uint32_t>{b.id}; }, k_wait));

  // A note of three parts is put together again on B.
  const std::string note = note_bytes(30, 1000);
  ASSERT_EQ(engine::split_voice(note).size(), 3u);
  ASSERT_TRUE(engine::send_voice(a.engine, at_a, note, 4200, {1, 2, 3}));
  auto voice_at_b = [&]() -> std::optional<Voice> {
    for (const auto& m : b.chat(at_b).messages)
      if (m.voice) return m.voice;
    return std::nullopt;
  };
  ASSERT_TRUE(wait_until([&] { return voice_at_b().has_value(); }, k_wait)) << [&] {
    std::string all;
    for (const auto& m : b.chat(at_b).messages) all += m.id + " " + m.text + " | ";
    return all;
  }();
  const auto voice = *voice_at_b();
  EXPECT_EQ(voice.duration_ms, 4200u);
  EXPECT_EQ(voice.waveform, (std::vector<std::uint8_t>{1, 2, 3}));
  auto path = engine::voice_file_path(*b.engine, voice.file);
  ASSERT_TRUE(path);
  auto bytes = core::read_file(*path);
  ASSERT_TRUE(bytes) << bytes.error().full();
  EXPECT_EQ(*bytes, note);
  EXPECT_EQ(b.chat(at_b).messages.size(), 2u);
}

TEST_F(MailE2E, MailWaitsForAnAbsentDeviceAndAcrossAServerRestart) {
  Peer& a = *a_;
  Peer& b = *b_;
  const std::string at_a = store::direct_id(b.id);

  down(b);
  const auto first = send(a, b.id, "пока тебя не было");
  // Accepted by the server while B is away.
  ASSERT_TRUE(wait_until([&] { return a.message(at_a, first)->state == MsgState::Sent; }, k_wait));
  EXPECT_TRUE(a.message(at_a, first)->delivered.empty());
  up(b);
  ASSERT_TRUE(wait_until([&] { return has_text(b, a.id, "пока тебя не было"); }, k_wait));
  ASSERT_TRUE(wait_until([&] { return !a.message(at_a, first)->delivered.empty(); }, k_wait));

  // The mailbox is in the server's database: a restart keeps it.
  down(b);
  const auto second = send(a, b.id, "после перезапуска");
  ASSERT_TRUE(wait_until([&] { return a.message(at_a, second)->state == MsgState::Sent; }, k_wait));
  server_->stop(SIGTERM);
  start_server();
  up(b);
  ASSERT_TRUE(wait_until([&] { return has_text(b, a.id, "после перезапуска"); }, k_wait));
  // A's node finds the restarted server by itself and gets the receipt.
  ASSERT_TRUE(wait_until([&] { return !a.message(at_a, second)->delivered.empty(); }, k_wait));
  EXPECT_EQ(b.chat(store::direct_id(a.id)).messages.size(), 2u);
}

TEST_F(MailE2E, ServerTroubleLosesAndRepeatsNothing) {
  Peer& a = *a_;
  Peer& b = *b_;
  const std::string at_a = store::direct_id(b.id), at_b = store::direct_id(a.id);
  // B goes away so that the mail piles up and B's first pass meets the faults.
  down(b);
  // Rate-limited texts stay pending and go out on a later pass.
  ASSERT_TRUE(server_->command("fault mail:rate-limit=2"));
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(send(a, b.id, "текст " + std::to_string(i)));
  ASSERT_TRUE(settle(a, [&] {
    for (const auto& id : ids)
      if (a.message(at_a, id)->state != MsgState::Sent) return false;
    return true;
  }));
  // The session drops right after B's first page, the next acknowledgement
  // deletes nothing (B sees the same items again), and the reply to B's
  // receipts lacks a status: that receipt is kept and sent again. New rules
  // re-read the whole list, so the used-up ones are cleared first.
  for (const char* rule : {"clear:mail", "mail:drop-after-fetch=1", "mail:redeliver=1", "mail:short-status=1"})
    ASSERT_TRUE(server_->command(std::string("fault ") + rule)) << rule;
  up(b);
  ASSERT_TRUE(wait_until([&] { return b.chat(at_b).messages.size() >= 4; }, k_wait));
  ASSERT_TRUE(settle(b, [&] {
    for (const auto& id : ids)
      if (a.message(at_a, id)->delivered.empty()) return false;
    return true;
  }));
  // Each text once; the rate-limited ones came later, so order by text.
  std::vector<std::string> texts;
  for (const auto& m : b.chat(at_b).messages) texts.push_back(m.text);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"текст 0", "текст 1", "текст 2", "текст 3"}));
  for (const auto& id : ids) EXPECT_TRUE(a.message(at_a, id)->error.empty());
}

}  // namespace
