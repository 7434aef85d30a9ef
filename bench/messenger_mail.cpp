// The messenger's mail path, timed. Three parts, each printing its figures:
// - SentLine: the caller's (the UI thread's) time per sent line on a
//   2,000-message chat (the engine on the scripted server of the messenger's
//   tests), against the same line with the store written on the caller's
//   thread, as every sent line was before the engine's one writer; the two
//   alternate line by line, so a busy machine weighs on both alike;
// - Flood: a receiver on loopback with a 2,000-message chat gets a burst of
//   lines while online, then catches up on a mailbox filled while it was away:
//   the time, the bytes of store files it wrote and the notices it raised;
// - Notes: 300 voice notes "to groups" the receiver is not in, then a line:
//   what the receiver's voice folder holds once the line is in;
// - ChatLine: send_text on one engine to the line in the other's store, and to
//   the other's change signal, through the server program on loopback.
// Usage: bench_messenger_mail [--gtest_filter=…]; ZAVC_BENCH_ROUNDS sets the
// lines timed (100 when unset), ZAVC_BENCH_FLOOD the waiting mailbox (3,000).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_net.hpp"
#include "test_files.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/messenger/engine.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/net/pins.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::messenger {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::max(1, std::atoi(v)) : fallback;
}

double ms_since(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

void report(const char* what, std::vector<double> v, const char* unit) {
  std::sort(v.begin(), v.end());
  std::printf("%-44s median %9.2f %s   p90 %9.2f %s   p95 %9.2f %s   (%zu)\n", what, v[v.size() / 2], unit,
              v[v.size() * 9 / 10], unit, v[v.size() * 95 / 100], unit, v.size());
  std::fflush(stdout);
}

// A chat of 2,000 earlier lines in the folder's store file, as a long-used one holds.
void fill_chat(const fs::path& dir, std::uint32_t own, std::uint32_t peer) {
  Store s;
  Chat c;
  c.id = store::direct_id(peer);
  c.members = {peer};
  for (int i = 0; i < 2000; ++i) {
    Msg m;
    m.id = engine::hex(engine::new_id(core::system_clock()));
    m.from = i % 3 == 0 ? own : peer;
    m.at_ms = 1'700'000'000'000 + static_cast<std::uint64_t>(i) * 61'000;
    m.text = "сообщение номер " + std::to_string(i) + " из давней переписки";
    m.state = MsgState::Sent;
    m.read_sent = true;
    c.messages.push_back(std::move(m));
  }
  s.chats.push_back(std::move(c));
  ASSERT_TRUE(core::create_private_dir(dir));
  ASSERT_TRUE(store::write_atomic(dir / k_store_file, store::to_json(s)));
}

// Counts the store files written into a folder (each write ends in a rename
// onto the name) and their bytes.
class StoreWrites {
 public:
  explicit StoreWrites(const fs::path& dir) : dir_(dir), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
    thread_ = std::thread([this] { run(); });
  }
  ~StoreWrites() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::uint64_t writes() const { return writes_; }
  std::uint64_t bytes() const { return bytes_; }
  void reset() {
    writes_ = 0;
    bytes_ = 0;
  }

 private:
  void run() {
    alignas(inotify_event) char buf[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const auto n = read(fd_, buf, sizeof buf);
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        const std::string name = ev->len ? ev->name : "";
        if (name == k_store_file || name == k_outbox_file) {
          std::error_code ec;
          const auto size = fs::file_size(dir_ / name, ec);
          ++writes_;
          if (!ec) bytes_ += size;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  }
  fs::path dir_;
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> writes_{0}, bytes_{0};
  std::thread thread_;
};

TEST(MessengerMailBench, SentLine) {
  zavc::test::TempDir dir;
  core::Runtime rt(2);
  auto server = std::make_shared<test::FakeServer>();
  const std::uint32_t own = test::id_from(11111111);
  const std::uint32_t peer = test::id_from(22222222);
  auto key = std::make_shared<sign::DeviceKey>(*sign::crypto::generate_device_key());
  // The peer's key in the scripted server's directory.
  test::FakePort peer_port(server, peer, sign::crypto::generate_device_key()->public_key());
  fill_chat(dir.path(), own, peer);
  EngineConfig cfg;
  cfg.runtime = rt.executor();
  cfg.dir = dir.path();
  cfg.net = std::make_shared<test::FakePort>(server, own, key->public_key());
  cfg.device_key = key;
  cfg.is_contact = [](std::uint32_t) { return true; };
  auto e = engine::open(std::move(cfg));
  const std::string chat = store::direct_id(peer);
  // What send_text's save did on the caller's thread before: both files,
  // whole, from a copy of the state.
  auto write_here = [&] {
    const Store copy = engine::snapshot(*e);
    std::vector<Ctrl> outbox;
    {
      auto held = e->lock();
      outbox = held->in_flight;
      outbox.insert(outbox.end(), held->outbox.begin(), held->outbox.end());
    }
    ASSERT_TRUE(store::write_atomic(dir.path() / k_store_file, store::to_json(copy)));
    ASSERT_TRUE(store::write_atomic(dir.path() / k_outbox_file, store::outbox_to_json(outbox)));
  };
  std::vector<double> now_us, before_us;
  for (int i = 0; i < env_int("ZAVC_BENCH_ROUNDS", 100); ++i) {
    const bool before = i % 2 == 1;
    const auto start = Steady::now();
    ASSERT_TRUE(engine::send_text(e, chat, "строка " + std::to_string(i)));
    if (before) write_here();
    (before ? before_us : now_us).push_back(ms_since(start) * 1000);
    // A typist's pause: the pass of each line runs meanwhile.
    std::this_thread::sleep_for(20ms);
  }
  report("caller's time per sent line:", now_us, "us");
  report("  the same, store written by the caller:", before_us, "us");
  std::sort(now_us.begin(), now_us.end());
  std::sort(before_us.begin(), before_us.end());
  std::printf("%-44s %.1fx\n",
              "  median, caller's write / one writer:", before_us[before_us.size() / 2] / now_us[now_us.size() / 2]);
  core::block_on(rt.executor(), engine::stop(e));
}

core::Task<void> run_sync(EnginePtr e, std::shared_ptr<core::Notify> stop) {
  using namespace asio::experimental::awaitable_operators;
  co_await (engine::periodic_sync(std::move(e)) || stop->wait());
}

// One device on loopback: node, engine with its periodic pass, and what its
// hooks saw.
struct Device {
  std::shared_ptr<const sign::DeviceKey> key =
      std::make_shared<const sign::DeviceKey>(*sign::crypto::generate_device_key());
  fs::path dir;
  std::optional<net::NetNode> node;
  EnginePtr engine;
  std::shared_ptr<core::Notify> stop;
  std::uint32_t id = 0;
  std::atomic<std::uint64_t> notices{0};
  // Set while the bench stands in for the receiver's window.
  std::mutex window_mutex;
  class Window* window = nullptr;
  // The line a bench waits for, and when a change signal first came with it in the store.
  std::mutex probe_mutex;
  std::string probe;
  std::optional<Steady::time_point> probe_changed;

  bool has_peer_line(const std::string& text) const {
    auto held = engine->lock();
    for (const auto& c : held->store.chats)
      for (auto it = c.messages.rbegin(); it != c.messages.rend(); ++it)
        if (it->text == text) return true;
    return false;
  }
  bool has(std::uint32_t peer, const std::string& text) const {
    auto held = engine->lock();
    const Chat* c = store::find_chat(held->store.chats, store::direct_id(peer));
    if (c == nullptr) return false;
    for (auto it = c->messages.rbegin(); it != c->messages.rend(); ++it)
      if (it->text == text) return true;
    return false;
  }
};

// The receiver's window as the program has it: a change signal schedules one
// refresh on the window's thread, a notice is shown from a snapshot of its
// own. Counts the window thread's busy time.
class Window {
 public:
  explicit Window(Device& d) : d_(d), thread_([this] { run(); }) {
    std::lock_guard lock(d_.window_mutex);
    d_.window = this;
  }
  ~Window() {
    {
      std::lock_guard lock(d_.window_mutex);
      d_.window = nullptr;
    }
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void changed() {
    std::lock_guard lock(mutex_);
    refresh_ = true;
    cv_.notify_one();
  }
  void noticed() {
    std::lock_guard lock(mutex_);
    ++notices_;
    cv_.notify_one();
  }
  double busy_ms() const { return static_cast<double>(busy_us_.load()) / 1000.0; }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || refresh_ || notices_ > 0; });
      if (stop_) return;
      const int work = (refresh_ ? 1 : 0) + notices_;
      refresh_ = false;
      notices_ = 0;
      lock.unlock();
      const auto start = Steady::now();
      for (int i = 0; i < work; ++i) chats += engine::snapshot(*d_.engine).chats.size();
      busy_us_ += static_cast<std::uint64_t>(ms_since(start) * 1000);
      lock.lock();
    }
  }
  Device& d_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool refresh_ = false;
  int notices_ = 0;
  std::size_t chats = 0;
  std::atomic<std::uint64_t> busy_us_{0};
  std::thread thread_;
};

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = zavc::test::ServerProcess::start(
        {"--key", (dir_.path() / "server.key").string(), "--db", (dir_.path() / "server.sqlite").string()}, true);
    ASSERT_TRUE(server_->ready()) << server_->text();
    // The bench's own floods are not the abuse the server's limits are for.
    for (const char* rule : {"fault mail:burst=1000000", "fault mail:share=1000000"}) server_->command(rule);
  }
  ~Loopback() override {
    for (auto* d : {&a_, &b_}) down(*d);
    server_->stop(SIGTERM);
    rt_.shutdown();
  }

  void start_node(Device& d, const std::string& name) {
    d.dir = dir_.path() / name;
    ASSERT_TRUE(core::create_private_dir(d.dir));
    auto c = zavc::test::loopback_node(zavc::test::server_config(*server_));
    c.device_key = d.key;
    c.known_hosts_path = d.dir / "known_hosts.txt";
    c.timings = zavc::test::fast_timings();
    auto node = core::block_on(rt_.executor(), net::client::start(c));
    ASSERT_TRUE(node) << node.error().full();
    d.node.emplace(std::move(*node));
    ASSERT_TRUE(zavc::test::wait_until([&] { return d.node->my_id().has_value(); }, 30s));
    d.id = d.node->my_id()->value();
  }

  void start_engine(Device& d) {
    EngineConfig cfg;
    cfg.runtime = rt_.executor();
    cfg.dir = d.dir;
    cfg.net = net_port(*d.node);
    cfg.device_key = d.key;
    cfg.is_contact = [](std::uint32_t) { return true; };
    cfg.on_notice = [&d](const MessageNotice&) {
      ++d.notices;
      std::lock_guard lock(d.window_mutex);
      if (d.window) d.window->noticed();
    };
    cfg.on_change = [&d] {
      {
        std::lock_guard lock(d.window_mutex);
        if (d.window) d.window->changed();
      }
      std::lock_guard lock(d.probe_mutex);
      if (!d.probe.empty() && !d.probe_changed && d.engine && d.has_peer_line(d.probe)) d.probe_changed = Steady::now();
    };
    d.engine = engine::open(std::move(cfg));
    d.stop = std::make_shared<core::Notify>();
    d.engine->tasks().spawn(rt_.executor(), run_sync(d.engine, d.stop));
  }

  void down(Device& d) {
    if (!d.node) return;
    d.stop->notify_one();
    core::block_on(rt_.executor(), engine::stop(d.engine));
    core::block_on(rt_.executor(), net::client::close(*d.node));
    d.node.reset();
  }

  void pin_each_other() {
    a_.node->pins->check_and_pin(b_.id, b_.key->public_key());
    b_.node->pins->check_and_pin(a_.id, a_.key->public_key());
  }

  zavc::test::TempDir dir_;
  core::Runtime rt_{4};
  std::unique_ptr<zavc::test::ServerProcess> server_;
  Device a_, b_;
};

TEST_F(Loopback, Flood) {
  ASSERT_NO_FATAL_FAILURE(start_node(a_, "a"));
  ASSERT_NO_FATAL_FAILURE(start_node(b_, "b"));
  pin_each_other();
  ASSERT_NO_FATAL_FAILURE(fill_chat(b_.dir, b_.id, a_.id));
  start_engine(a_);
  start_engine(b_);
  const std::string at_a = engine::open_direct_chat(a_.engine, b_.id);

  // Lines queued at once, as a flooding sender's are.
  auto queue = [&](int n, const std::string& stem) {
    {
      auto held = a_.engine->lock();
      for (int i = 0; i < n; ++i) {
        Msg m;
        m.id = engine::hex(engine::new_id(core::system_clock()));
        m.from = a_.id;
        m.at_ms = engine::now_ms(*a_.engine);
        m.text = stem + std::to_string(i);
        m.read_sent = true;
        store::append_own(held->store.chats, at_a, std::move(m));
      }
    }
    engine::kick(a_.engine);
  };
  auto all_sent = [&] {
    auto held = a_.engine->lock();
    for (const auto& m : store::find_chat(held->store.chats, at_a)->messages)
      if (m.state != MsgState::Sent) return false;
    return true;
  };

  {
    // A line every 30 ms, each a request and a push of its own.
    StoreWrites writes(b_.dir);
    Window window(b_);
    b_.notices = 0;
    const auto start = Steady::now();
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(engine::send_text(a_.engine, at_a, "поток " + std::to_string(i)));
      std::this_thread::sleep_for(30ms);
    }
    ASSERT_TRUE(zavc::test::wait_until([&] { return b_.has(a_.id, "поток 99"); }, 300s));
    const double took = ms_since(start);
    std::printf(
        "online, 100 lines 30 ms apart: all in the receiver's store after %.0f ms; store files written %llu "
        "times, %.1f MiB; %llu notices; window thread busy %.0f ms\n",
        took, static_cast<unsigned long long>(writes.writes()), writes.bytes() / 1048576.0,
        static_cast<unsigned long long>(b_.notices.load()), window.busy_ms());
  }

  const int flood = env_int("ZAVC_BENCH_FLOOD", 3000);
  down(b_);
  queue(flood, "пока не было ");
  ASSERT_TRUE(zavc::test::wait_until(all_sent, 600s));
  ASSERT_NO_FATAL_FAILURE(start_node(b_, "b"));
  {
    StoreWrites writes(b_.dir);
    b_.notices = 0;
    const auto start = Steady::now();
    start_engine(b_);
    Window window(b_);
    const std::string last = "пока не было " + std::to_string(flood - 1);
    ASSERT_TRUE(zavc::test::wait_until([&] { return b_.has(a_.id, last); }, 600s));
    const double took = ms_since(start);
    std::printf(
        "away, %d lines waiting: caught up after %.0f ms; store files written %llu times, %.1f MiB; "
        "%llu notices; window thread busy %.0f ms\n",
        flood, took, static_cast<unsigned long long>(writes.writes()), writes.bytes() / 1048576.0,
        static_cast<unsigned long long>(b_.notices.load()), window.busy_ms());
  }
}

// Notes addressed to groups the receiver is not in must leave nothing on
// its disk. The line sent once the server holds them all comes last, so
// once it is in the receiver's store every note was seen.
TEST_F(Loopback, Notes) {
  ASSERT_NO_FATAL_FAILURE(start_node(a_, "a"));
  ASSERT_NO_FATAL_FAILURE(start_node(b_, "b"));
  pin_each_other();
  start_engine(a_);
  start_engine(b_);
  constexpr int k_notes = 300;
  const auto start = Steady::now();
  for (int i = 0; i < k_notes; ++i) {
    proto::MailPlain plain;
    const auto msg = engine::new_id(core::system_clock());
    const auto group = engine::new_id(core::system_clock());
    plain.set_msg_id(std::string(msg.begin(), msg.end()));
    plain.set_group_id(std::string(group.begin(), group.end()));
    auto* v = plain.mutable_chat_voice();
    v->set_parts(1);
    v->set_duration_ms(3000);
    v->set_data(std::string(4000, static_cast<char>(i)));
    engine::queue_ctrl(*a_.engine, b_.id, plain);
  }
  engine::kick(a_.engine);
  // The line leaves once the server holds every note, so it comes after them.
  ASSERT_TRUE(zavc::test::wait_until(
      [&] {
        auto held = a_.engine->lock();
        return held->outbox.empty() && held->in_flight.empty();
      },
      300s));
  const std::string at_a = engine::open_direct_chat(a_.engine, b_.id);
  ASSERT_TRUE(engine::send_text(a_.engine, at_a, "после голосовых"));
  ASSERT_TRUE(zavc::test::wait_until([&] { return b_.has(a_.id, "после голосовых"); }, 300s));
  const double took = ms_since(start);
  std::uint64_t files = 0, bytes = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(b_.dir / "voice", ec)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    bytes += entry.file_size();
  }
  std::printf("%d notes to groups the receiver is not in: %llu files (%.1f MiB) left in its voice folder; %.0f ms\n",
              k_notes, static_cast<unsigned long long>(files), bytes / 1048576.0, took);
}

TEST_F(Loopback, ChatLine) {
  ASSERT_NO_FATAL_FAILURE(start_node(a_, "a"));
  ASSERT_NO_FATAL_FAILURE(start_node(b_, "b"));
  pin_each_other();
  start_engine(a_);
  start_engine(b_);
  const std::string at_a = engine::open_direct_chat(a_.engine, b_.id);
  // The first line also learns the other's key.
  ASSERT_TRUE(engine::send_text(a_.engine, at_a, "привет"));
  ASSERT_TRUE(zavc::test::wait_until([&] { return b_.has(a_.id, "привет"); }, 30s));
  std::vector<double> to_store, to_change;
  for (int i = 0; i < env_int("ZAVC_BENCH_ROUNDS", 100); ++i) {
    const std::string text = "строка " + std::to_string(i);
    {
      std::lock_guard lock(b_.probe_mutex);
      b_.probe = text;
      b_.probe_changed.reset();
    }
    const auto start = Steady::now();
    ASSERT_TRUE(engine::send_text(a_.engine, at_a, text));
    while (!b_.has(a_.id, text)) std::this_thread::sleep_for(200us);
    to_store.push_back(ms_since(start));
    // The change signal that refreshes the receiver's window, once the line is in.
    for (;;) {
      {
        std::lock_guard lock(b_.probe_mutex);
        if (b_.probe_changed) {
          to_change.push_back(std::chrono::duration<double, std::milli>(*b_.probe_changed - start).count());
          break;
        }
      }
      std::this_thread::sleep_for(200us);
    }
    // A typist's pause before the next line.
    std::this_thread::sleep_for(250ms);
  }
  report("send_text to the receiver's store:", to_store, "ms");
  report("send_text to the receiver's change signal:", to_change, "ms");
}

}  // namespace
}  // namespace zavc::messenger
