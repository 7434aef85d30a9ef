// Attacks on a local service server, for the figures of its guards: the
// same program runs them against any build of zavc-server, so one run
// measures an older build beside a newer one.
// Usage: hostile_bench <scenario> <zavc-server program>, the scenarios as
// main() names them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zavc/core/runtime.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/rdv.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/server/testing/front_client.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"

using namespace zavc;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Server {
  fs::path dir;
  std::vector<std::string> args;
  std::string program;
  std::unique_ptr<test::ServerProcess> process;
  std::string url, ca;
  std::uint16_t https_port = 0;

  // With `file_db` its state is kept in a database file, across restarts.
  Server(const std::string& program, std::vector<std::string> extra = {}, bool file_db = false) : program(program) {
    dir = fs::temp_directory_path() / ("zavc-hostile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    args = {"--key", (dir / "server.key").string(), "--ca-out", (dir / "ca.pem").string()};
    if (file_db) args.insert(args.end(), {"--db", (dir / "server.db").string()});
    args.insert(args.end(), extra.begin(), extra.end());
    launch();
  }
  ~Server() {
    process->stop(SIGTERM);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void launch() {
    process = std::make_unique<test::ServerProcess>(args, true, program);
    if (!process->wait_ready()) {
      std::fprintf(stderr, "the server did not start\n");
      std::exit(1);
    }
    url = process->value("ZAVC_SERVER_URL");
    https_port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    std::ifstream in(dir / "ca.pem");
    ca.assign(std::istreambuf_iterator<char>(in), {});
  }
  void restart() {
    process->stop(SIGTERM);
    launch();
  }
};

// One account request through the front from this source address: the
// HTTP status, -1 when none came.
long account_request(const Server& s, const std::string& source, const std::string& path, const std::string& email,
                     const std::string& password, long timeout_s = 30) {
  return test::account_request(s.url, s.ca, source, path, email, password, timeout_s);
}

// A TCP connection from a chosen loopback address that says nothing.
using Idle = test::SourceLink;

// A node of the server's relay from 127.0.0.1: online within five seconds?
bool relay_login(core::Runtime& rt, const Server& s) {
  p2p::EndpointConfig c;
  c.secret = p2p::generate_secret();
  c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
  c.bind_v6.reset();
  c.watch_addresses = false;
  c.relay_url = s.url;
  c.relay.extra_ca_pem = s.ca;
  auto ep = p2p::Endpoint::bind(rt.executor(), c);
  if (!ep) return false;
  const bool online = core::block_on(rt.executor(), ep->wait_relay_online(5s));
  core::block_on(rt.executor(), ep->close_and_wait());
  return online;
}

// The owner's right password after a stranger's wrong ones, and how many
// guesses a hundred addresses of one /24 get through, twenty each.
void login(const std::string& program) {
  Server s(program);
  const std::string owner = "owner@example.org", password = "correct horse 1";
  account_request(s, "127.0.0.1", "register", owner, password);
  for (int i = 0; i < 5; ++i) account_request(s, "127.0.5.1", "login", owner, "wrong password");
  std::printf("the owner's login after a stranger's 5 wrong passwords: %ld\n",
              account_request(s, "127.0.0.1", "login", owner, password));
  std::atomic<int> tried{0}, waited{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 10; ++t) {
    threads.emplace_back([&, t] {
      for (int a = t; a < 100; a += 10) {
        const std::string from = "127.0.9." + std::to_string(a + 1);
        for (int g = 0; g < 20; ++g) {
          // An account of its own for each guess: only the source's count slows it.
          const long status = account_request(
              s, from, "login", "user" + std::to_string(a) + "-" + std::to_string(g) + "@example.org", "guess");
          (status == 401 ? tried : waited)++;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  std::printf("a /24 of 100 addresses, 20 guesses each: %d tried, %d told to wait, in %.1f s\n", tried.load(),
              waited.load(), seconds_since(start));
}

// Four addresses of one /24 fill that network's opening places, and open
// again whatever the server closes (its head timeout included); a newcomer
// of the network tries the relay and the account API twelve times each.
void full_network(const std::string& program) {
  Server s(program);
  core::Runtime rt(2);
  std::atomic<bool> run{true};
  std::atomic<long> reopened{0};
  std::thread holders([&] {
    std::vector<std::unique_ptr<Idle>> held;
    for (int a = 0; a < 4; ++a) {
      for (int n = 0; n < 64; ++n)
        held.push_back(std::make_unique<Idle>("127.0.0." + std::to_string(a + 2), s.https_port));
    }
    while (run.load()) {
      for (std::size_t i = 0; i < held.size(); ++i) {
        if (!held[i]->closed()) continue;
        held[i] = std::make_unique<Idle>("127.0.0." + std::to_string(i / 64 + 2), s.https_port);
        ++reopened;
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  std::this_thread::sleep_for(1s);
  int relay = 0, account = 0;
  for (int i = 0; i < 12; ++i) relay += relay_login(rt, s);
  // Served: any answer (a wrong password's 401, or 429 once the guesses
  // are slowed), not a connection refused or left unanswered.
  for (int i = 0; i < 12; ++i) account += account_request(s, "127.0.0.1", "login", "n@example.org", "guess", 5) > 0;
  run.store(false);
  holders.join();
  std::printf(
      "a newcomer of a /24 whose four other addresses hold its 256 opening places: %d of 12 relay logins, %d of "
      "12 account requests served (idle connections opened again %ld times)\n",
      relay, account, reopened.load());
  rt.shutdown();
}

// 2,100 networks hold two idle openings each and come back when closed,
// for 20 s; three idle openings of 127.0.0.1 come back too, counted, and
// ten account requests go from there meanwhile.
void fair_share(const std::string& program) {
  Server s(program);
  std::atomic<bool> run{true};
  std::atomic<long> busy_closed{0}, flood_opened{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 8; ++t) {
    flood.emplace_back([&, t] {
      std::vector<std::pair<std::string, std::unique_ptr<Idle>>> mine;
      for (int n = t; n < 2100; n += 8) {
        const std::string from = "127." + std::to_string(10 + n / 250) + "." + std::to_string(n % 250) + ".1";
        for (int k = 0; k < 2; ++k) mine.emplace_back(from, nullptr);
      }
      while (run.load()) {
        for (auto& [from, link] : mine) {
          if (link && !link->closed()) continue;
          link = std::make_unique<Idle>(from, s.https_port);
          ++flood_opened;
        }
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  std::thread busy([&] {
    std::vector<std::unique_ptr<Idle>> three;
    for (int i = 0; i < 3; ++i) three.push_back(std::make_unique<Idle>("127.0.0.1", s.https_port));
    while (run.load()) {
      for (auto& l : three) {
        if (!l->closed()) continue;
        ++busy_closed;
        l = std::make_unique<Idle>("127.0.0.1", s.https_port);
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  std::this_thread::sleep_for(2s);
  int served = 0;
  for (int i = 0; i < 10; ++i) {
    served += account_request(s, "127.0.0.1", "login", "busy@example.org", "guess", 5) > 0;
    std::this_thread::sleep_for(1800ms);
  }
  run.store(false);
  for (auto& th : flood) th.join();
  busy.join();
  std::printf(
      "under a flood of 2,100 small networks for 20 s (%ld connections opened): the busy network's 3 "
      "openings closed %ld times, %d of 10 of its account requests served\n",
      flood_opened.load(), busy_closed.load(), served);
}

// A node of the server with an ID of its own.
struct Node {
  net::NetNode node;
  std::uint32_t id = 0;
};

Node start_node(core::Runtime& rt, const test::ServerProcess& server) {
  auto cfg = test::loopback_node(test::server_config(server));
  cfg.timings = test::fast_timings();
  auto n = core::block_on(rt.executor(), net::client::start(cfg));
  if (!n) {
    std::fprintf(stderr, "node: %s\n", n.error().full().c_str());
    std::exit(1);
  }
  for (int i = 0; i < 500 && !n->status.own_id->get(); ++i) std::this_thread::sleep_for(10ms);
  const auto own = n->status.own_id->get();
  const std::uint32_t id = own ? own->value() : 0;
  return Node{std::move(*n), id};
}

// Items sent to `to`, a hundred to a request: how many were taken and how
// many found the box full.
std::pair<int, int> send_mail(core::Runtime& rt, Node& from, std::uint32_t to, int items) {
  int ok = 0, full = 0;
  for (int sent = 0; sent < items; sent += 100) {
    proto::RdvClientMsg req;
    for (int i = sent; i < std::min(items, sent + 100); ++i) {
      auto* out = req.mutable_mail_send()->add_items();
      out->set_to_id(to);
      out->set_blob("x");
    }
    auto reg = from.node.client->server_session();
    if (!reg) break;
    auto reply = core::block_on(rt.executor(), net::rdv::request(reg->session, req));
    if (!reply || !reply->has_mail_sent()) break;
    for (int status : reply->mail_sent().status()) {
      ok += status == proto::MailSent::Ok;
      full += status == proto::MailSent::MailboxFull;
    }
  }
  return {ok, full};
}

// Ten throw-away IDs fill an offline ID's box; an eleventh, and someone the
// owner wrote to, try after them.
void mailbox(const std::string& program) {
  Server s(program);
  core::Runtime rt(4);
  Node owner = start_node(rt, *s.process), contact = start_node(rt, *s.process);
  send_mail(rt, owner, contact.id, 1);
  core::block_on(rt.executor(), net::client::close(owner.node));
  int taken = 0;
  for (int i = 0; i < 10; ++i) {
    Node spam = start_node(rt, *s.process);
    taken += send_mail(rt, spam, owner.id, 500).first;
    core::block_on(rt.executor(), net::client::close(spam.node));
  }
  Node eleventh = start_node(rt, *s.process);
  const auto [late_ok, late_full] = send_mail(rt, eleventh, owner.id, 510);
  const auto [contact_ok, contact_full] = send_mail(rt, contact, owner.id, 100);
  std::printf(
      "10 throw-away IDs stored %d items in an offline ID's box; an 11th: %d of 510 taken, %d \"mailbox "
      "full\"; one the owner wrote to: %d of 100 taken, %d \"mailbox full\"\n",
      taken, late_ok, late_full, contact_ok, contact_full);
  core::block_on(rt.executor(), net::client::close(eleventh.node));
  core::block_on(rt.executor(), net::client::close(contact.node));
  rt.shutdown();
}

// Another socket of this user joins the server's QUIC port with
// SO_REUSEPORT: what it takes of 1,000 new flows, and how many of 20 QUIC
// clients still connect.
void port_group(const std::string& program) {
  Server s(program);
  const std::string addr = s.process->value("ZAVC_SERVER_ADDR");
  const auto port = static_cast<std::uint16_t>(std::stoi(addr.substr(addr.rfind(':') + 1)));
  const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int one = 1;
  ::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
  if (::bind(other, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    std::printf("another socket of this user cannot join the QUIC port: %s\n", std::strerror(errno));
    return;
  }
  for (int i = 0; i < 1000; ++i) {
    const int flow = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::sendto(flow, "x", 1, 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::close(flow);
  }
  std::this_thread::sleep_for(300ms);
  int taken = 0;
  char buf[64];
  while (::recv(other, buf, sizeof buf, 0) > 0) ++taken;
  core::Runtime rt(4);
  const auto server = test::server_config(*s.process);
  int connected = 0;
  for (int i = 0; i < 20; ++i) {
    p2p::EndpointConfig c;
    c.secret = p2p::generate_secret();
    c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
    c.bind_v6.reset();
    c.watch_addresses = false;
    auto ep = p2p::Endpoint::bind(rt.executor(), c);
    if (!ep) continue;
    p2p::EndpointAddr to{server.key, std::nullopt, {*server.addr}};
    auto conn = core::block_on(rt.executor(), ep->connect(to, "zavc/rdv/1", 3s));
    connected += conn.has_value();
    if (conn) conn->close(0, "");
    core::block_on(rt.executor(), ep->close_and_wait());
  }
  ::close(other);
  std::printf(
      "another socket of this user on the QUIC port took %d of 1,000 new flows; %d of 20 QUIC clients "
      "connected\n",
      taken, connected);
  rt.shutdown();
}

// Many /24s hold the front's 4,096 opening places with idle connections,
// evenly (1,024 of four, 2,100 of two), and open again whatever the server
// closes; a newcomer of an untouched network tries the relay and the
// account API ten times each.
void small_networks(const std::string& program) {
  struct Flood {
    int networks, each;
  };
  for (const auto f : {Flood{1024, 4}, Flood{2100, 2}}) {
    Server s(program);
    core::Runtime rt(2);
    std::atomic<bool> run{true};
    std::atomic<long> opened{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 8; ++t) {
      flood.emplace_back([&, t] {
        std::vector<std::pair<std::string, std::unique_ptr<test::SourceLink>>> mine;
        for (int n = t; n < f.networks; n += 8) {
          const std::string from = "127." + std::to_string(10 + n / 250) + "." + std::to_string(n % 250) + ".1";
          for (int k = 0; k < f.each; ++k) mine.emplace_back(from, nullptr);
        }
        while (run.load()) {
          for (auto& [from, link] : mine) {
            if (link && !link->closed()) continue;
            link = std::make_unique<test::SourceLink>(from, s.https_port);
            ++opened;
          }
          std::this_thread::sleep_for(5ms);
        }
      });
    }
    std::this_thread::sleep_for(3s);
    int relay = 0, account = 0;
    for (int i = 0; i < 10; ++i) relay += relay_login(rt, s);
    // Served: any answer (a wrong password's 401), not a connection closed or left unanswered.
    for (int i = 0; i < 10; ++i) {
      account += test::account_request(s.url, s.ca, "127.0.0.1", "login", "n" + std::to_string(i) + "@example.org",
                                       "guess", 5) > 0;
    }
    run.store(false);
    for (auto& th : flood) th.join();
    std::printf(
        "%d /24s holding %d idle openings each (%ld connections opened): a newcomer of an untouched network got "
        "%d of 10 relay logins, %d of 10 account answers\n",
        f.networks, f.each, opened.load(), relay, account);
    rt.shutdown();
  }
}

// A hundred /24s send five wrong passwords each to one account, ten at
// once; the counts of those checked and those told to wait.
std::pair<int, int> spend_the_budget(const Server& s, const std::string& owner) {
  std::atomic<int> checked{0}, waited{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 10; ++t) {
    threads.emplace_back([&, t] {
      for (int n = t; n < 100; n += 10) {
        const std::string from = "127.0." + std::to_string(10 + n) + ".1";
        for (int g = 0; g < 5; ++g) {
          const long status = test::account_request(s.url, s.ca, from, "login", owner, "guess " + std::to_string(g));
          if (status == 401) ++checked;
          if (status == 429) ++waited;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  return {checked.load(), waited.load()};
}

// A hundred /24s send five wrong passwords each to one account, each
// network within its own count; then the owner logs in from the address it
// logged in from before.
void account_wide(const std::string& program) {
  Server s(program);
  const std::string owner = "owner@example.org", password = "correct horse 1";
  test::account_request(s.url, s.ca, "127.0.0.1", "register", owner, password);
  test::account_request(s.url, s.ca, "127.0.0.1", "login", owner, password);
  const auto start = Clock::now();
  const auto [checked, waited] = spend_the_budget(s, owner);
  const double took = seconds_since(start);
  std::printf(
      "100 /24s, 5 wrong passwords each at one account: %d checked, %d told to wait, in %.1f s; the owner's login "
      "from its known address: %ld\n",
      checked, waited, took, test::account_request(s.url, s.ca, "127.0.0.1", "login", owner, password));
}

// Five throw-away IDs send 500 items each to an ID's box, all from
// 127.0.0.1; a real new stranger sends its first five texts after them;
// then the owner fetches its first page: what does it hear of the refused?
void strangers_mail(const std::string& program) {
  Server s(program);
  core::Runtime rt(4);
  Node owner = start_node(rt, *s.process);
  const std::uint32_t owner_id = owner.id;
  int taken = 0;
  const auto start = Clock::now();
  for (int i = 0; i < 5; ++i) {
    Node spam = start_node(rt, *s.process);
    taken += send_mail(rt, spam, owner_id, 500).first;
    core::block_on(rt.executor(), net::client::close(spam.node));
  }
  const double took = seconds_since(start);
  Node stranger = start_node(rt, *s.process);
  const int first = send_mail(rt, stranger, owner_id, 5).first;
  core::block_on(rt.executor(), net::client::close(stranger.node));
  std::uint64_t told = 0;
  proto::RdvClientMsg fetch;
  fetch.mutable_mail_fetch()->set_limit(50);
  if (auto reg = owner.node.client->server_session()) {
    auto reply = core::block_on(rt.executor(), net::rdv::request(reg->session, fetch));
    if (reply && reply->has_mail_batch()) told = reply->mail_batch().refused();
  }
  core::block_on(rt.executor(), net::client::close(owner.node));
  std::printf(
      "5 throw-away IDs stored %d of 2,500 items in %.1f s; a new stranger's first 5 texts: %d taken; the owner's "
      "first page told of %llu refused\n",
      taken, took, first, static_cast<unsigned long long>(told));
  rt.shutdown();
}

// Sleeps up to `d`, less once `run` is cleared.
void nap(std::chrono::milliseconds d, const std::atomic<bool>& run) {
  const auto until = Clock::now() + d;
  while (run.load() && Clock::now() < until)
    std::this_thread::sleep_for(std::min<Clock::duration>(100ms, until - Clock::now()));
}

// The stranger after the hundred networks' guesses: one guess each time it
// is told its wait is over, from those networks in turn. Counts the checked.
std::thread one_guess_per_wait(const Server& s, const std::string& owner, const std::atomic<bool>& run,
                               std::atomic<int>& checked) {
  return std::thread([&s, owner, &run, &checked] {
    for (int n = 0; run.load(); ++n) {
      const auto r = test::account_reply(s.url, s.ca, "127.0." + std::to_string(10 + n % 100) + ".1", "login", owner,
                                         "guess " + std::to_string(n));
      if (r.status == 401) ++checked;
      nap(r.status == 429 && r.retry_after_s > 0 ? std::chrono::seconds(r.retry_after_s) : 1s, run);
    }
  });
}

// The owner on a new network from `start` on: tries, and again a few
// seconds after the wait it was told. When it got in (seconds after
// `start`), or none by `give_up`; its tries.
struct OwnerTry {
  std::optional<double> in_after;
  int tries = 0;
};
OwnerTry owner_from_new_network(const Server& s, const std::string& owner, const std::string& password,
                                const std::string& from, Clock::time_point start, Clock::time_point give_up,
                                const std::atomic<bool>& run) {
  OwnerTry out;
  std::this_thread::sleep_until(start);
  while (run.load() && Clock::now() < give_up) {
    ++out.tries;
    const auto r = test::account_reply(s.url, s.ca, from, "login", owner, password);
    if (r.status == 200) {
      out.in_after = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    const auto again = Clock::now() + std::chrono::seconds(std::max(r.retry_after_s, 1L) + 5);
    nap(std::chrono::duration_cast<std::chrono::milliseconds>(std::min(again, give_up) - Clock::now()), run);
  }
  return out;
}

std::string owner_text(const OwnerTry& o, std::chrono::minutes limit) {
  char buf[96];
  if (o.in_after) {
    std::snprintf(buf, sizeof buf, "in after %.0f s (%d tries)", *o.in_after, o.tries);
  } else {
    std::snprintf(buf, sizeof buf, "not in after %ld min (%d tries)", static_cast<long>(limit.count()), o.tries);
  }
  return buf;
}

// The owner's addresses against a stranger who spends the account's
// budget and then guesses once each time its wait ends: after a restart,
// the address it logged in from before; and two new networks, one at once
// and one five minutes on, for up to twelve minutes.
void new_network(const std::string& program) {
  Server s(program, {}, true);
  const std::string owner = "owner@example.org", password = "correct horse 1";
  test::account_request(s.url, s.ca, "127.0.0.1", "register", owner, password);
  test::account_request(s.url, s.ca, "127.0.0.1", "login", owner, password);
  s.restart();
  const auto [checked, waited] = spend_the_budget(s, owner);
  const long usual = test::account_request(s.url, s.ca, "127.0.0.1", "login", owner, password);
  std::atomic<bool> run{true};
  std::atomic<int> stranger{0};
  const auto start = Clock::now();
  constexpr auto k_limit = 12min;
  auto guesser = one_guess_per_wait(s, owner, run, stranger);
  OwnerTry at_once, later;
  std::thread second(
      [&] { later = owner_from_new_network(s, owner, password, "127.0.201.1", start + 5min, start + k_limit, run); });
  at_once = owner_from_new_network(s, owner, password, "127.0.200.1", start, start + k_limit, run);
  second.join();
  run.store(false);
  guesser.join();
  std::printf(
      "after a restart, 100 /24s x 5 wrong: %d checked, %d told to wait; the owner's usual address: %ld; the "
      "stranger then guessing at each wait's end got %d checked in %.0f s; the owner on a new network at once: %s, "
      "5 min on: %s\n",
      checked, waited, usual, stranger.load(), seconds_since(start), owner_text(at_once, k_limit - 0min).c_str(),
      owner_text(later, k_limit - 5min).c_str());
}

// As new-network, with a stranger that also brings a /24 never seen before
// every second: its checked guesses in ten minutes, and the owner on a new
// network meanwhile.
void endless_networks(const std::string& program) {
  Server s(program);
  const std::string owner = "owner@example.org", password = "correct horse 1";
  test::account_request(s.url, s.ca, "127.0.0.1", "register", owner, password);
  const auto [checked, waited] = spend_the_budget(s, owner);
  std::atomic<bool> run{true};
  std::atomic<int> crowd{0}, fresh{0};
  const auto start = Clock::now();
  constexpr auto k_limit = 10min;
  auto guesser = one_guess_per_wait(s, owner, run, crowd);
  std::thread newcomers([&] {
    for (int k = 0; run.load(); ++k) {
      const std::string from = "127." + std::to_string(1 + k / 250) + "." + std::to_string(k % 250) + ".1";
      if (test::account_request(s.url, s.ca, from, "login", owner, "fresh " + std::to_string(k)) == 401) ++fresh;
      nap(1s, run);
    }
  });
  const auto o = owner_from_new_network(s, owner, password, "127.0.200.1", start, start + k_limit, run);
  nap(std::chrono::duration_cast<std::chrono::milliseconds>(start + k_limit - Clock::now()), run);
  run.store(false);
  guesser.join();
  newcomers.join();
  std::printf(
      "100 /24s x 5 wrong: %d checked, %d told to wait; then in %.0f s the stranger's old networks got %d checked, "
      "a new /24 every second %d; the owner on a new network: %s\n",
      checked, waited, seconds_since(start), crowd.load(), fresh.load(), owner_text(o, k_limit).c_str());
}

// A node floods two others' boxes with mail on a database file, a thousand
// items, while fourteen wrong passwords and fourteen new accounts come in
// from other addresses: their answers, and the slowest of them.
void mail_flood(const std::string& program) {
  Server s(program, {}, true);
  core::Runtime rt(4);
  Node first = start_node(rt, *s.process), second = start_node(rt, *s.process), sender = start_node(rt, *s.process);
  std::atomic<int> stored{0};
  std::thread flood([&] {
    for (int i = 0; i < 10; ++i) stored += send_mail(rt, sender, (i % 2 ? second : first).id, 100).first;
  });
  std::map<long, int> logins, accounts;
  double slowest = 0;
  for (int i = 0; i < 14; ++i) {
    const std::string from = "127.0." + std::to_string(50 + i) + ".1";
    auto t = Clock::now();
    ++logins[test::account_request(s.url, s.ca, from, "login", "user" + std::to_string(i) + "@example.org", "guess")];
    slowest = std::max(slowest, seconds_since(t));
    t = Clock::now();
    ++accounts[test::account_request(s.url, s.ca, from, "register", "new" + std::to_string(i) + "@example.org",
                                     "correct horse 1")];
    slowest = std::max(slowest, seconds_since(t));
  }
  flood.join();
  auto text = [](const std::map<long, int>& m) {
    std::string out;
    for (const auto& [status, n] : m) {
      if (!out.empty()) out += ", ";
      out += std::to_string(n);
      out += "x ";
      out += std::to_string(status);
    }
    return out;
  };
  std::printf(
      "while %d mail items were stored on a database file: 14 wrong passwords answered %s, 14 new accounts %s; the "
      "slowest answer took %.2f s\n",
      stored.load(), text(logins).c_str(), text(accounts).c_str(), slowest);
  for (Node* n : {&first, &second, &sender}) core::block_on(rt.executor(), net::client::close(n->node));
  rt.shutdown();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(
        stderr,
        "usage: hostile_bench "
        "<login|full-network|fair-share|mailbox|port-group|small-networks|account-wide|strangers-mail|mail-flood|"
        "new-network|endless-networks> "
        "<zavc-server>\n");
    return 2;
  }
  // The floods' connections are closed by the server under them.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string what = argv[1], program = argv[2];
  if (what == "login") {
    login(program);
  } else if (what == "full-network") {
    full_network(program);
  } else if (what == "fair-share") {
    fair_share(program);
  } else if (what == "mailbox") {
    mailbox(program);
  } else if (what == "port-group") {
    port_group(program);
  } else if (what == "small-networks") {
    small_networks(program);
  } else if (what == "account-wide") {
    account_wide(program);
  } else if (what == "strangers-mail") {
    strangers_mail(program);
  } else if (what == "mail-flood") {
    mail_flood(program);
  } else if (what == "new-network") {
    new_network(program);
  } else if (what == "endless-networks") {
    endless_networks(program);
  } else {
    std::fprintf(stderr, "unknown scenario %s\n", what.c_str());
    return 2;
  }
  return 0;
}
