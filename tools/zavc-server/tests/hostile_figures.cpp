// Attacks on a local service server for the figures of its guards against
// small networks, guesses from many networks and throw-away mail IDs. The
// same program runs them against any build of zavc-server, so one run
// measures an older build beside a newer one. Not a test case: it prints.
// Usage: zavc_server_hostile_figures <small-networks|account-wide|strangers-mail> <zavc-server program>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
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
  std::unique_ptr<test::ServerProcess> process;
  std::string url, ca;
  std::uint16_t https_port = 0;

  explicit Server(const std::string& program) {
    dir = fs::temp_directory_path() / ("zavc-figures-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::string> args{"--key", (dir / "server.key").string(), "--ca-out", (dir / "ca.pem").string()};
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
  ~Server() {
    process->stop(SIGTERM);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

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

// A hundred /24s send five wrong passwords each to one account, each
// network within its own count; then the owner logs in from the address it
// logged in from before.
void account_wide(const std::string& program) {
  Server s(program);
  const std::string owner = "owner@example.org", password = "correct horse 1";
  test::account_request(s.url, s.ca, "127.0.0.1", "register", owner, password);
  test::account_request(s.url, s.ca, "127.0.0.1", "login", owner, password);
  std::atomic<int> checked{0}, waited{0};
  const auto start = Clock::now();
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
  const double took = seconds_since(start);
  std::printf(
      "100 /24s, 5 wrong passwords each at one account: %d checked, %d told to wait, in %.1f s; the owner's login "
      "from its known address: %ld\n",
      checked.load(), waited.load(), took, test::account_request(s.url, s.ca, "127.0.0.1", "login", owner, password));
}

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
  return Node{std::move(*n), own ? own->value() : 0};
}

// Items sent to `to`, a hundred to a request: how many were taken.
int send_mail(core::Runtime& rt, Node& from, std::uint32_t to, int items) {
  int ok = 0;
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
    for (int status : reply->mail_sent().status()) ok += status == proto::MailSent::Ok;
  }
  return ok;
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
    taken += send_mail(rt, spam, owner_id, 500);
    core::block_on(rt.executor(), net::client::close(spam.node));
  }
  const double took = seconds_since(start);
  Node stranger = start_node(rt, *s.process);
  const int first = send_mail(rt, stranger, owner_id, 5);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: zavc_server_hostile_figures <small-networks|account-wide|strangers-mail> <zavc-server>\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::string what = argv[1], program = argv[2];
  if (what == "small-networks") {
    small_networks(program);
  } else if (what == "account-wide") {
    account_wide(program);
  } else if (what == "strangers-mail") {
    strangers_mail(program);
  } else {
    std::fprintf(stderr, "unknown scenario %s\n", what.c_str());
    return 2;
  }
  return 0;
}
