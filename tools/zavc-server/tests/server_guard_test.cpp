// The server program's guards as a client meets them: account limits that
// count each client behind the HTTPS front by its own address, a database
// only its owner may read, and a fair share of the front's and the relay's
// places for a newcomer while others hold them all.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "server.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "zavc/server/testing/front_client.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::server {
namespace {

using zavc::test::TempDir;

class ServerGuard : public ::testing::Test {
 protected:
  ServerGuard() : rt_(2) {}
  ~ServerGuard() override {
    server_.reset();
    rt_.shutdown();
  }
  void start(ServerOptions o) {
    o.key_file = dir_.path() / "server.key";
    auto s = Server::start(rt_.executor(), std::move(o));
    ASSERT_TRUE(s.has_value()) << s.error().full();
    server_ = std::move(*s);
  }
  TempDir dir_;
  core::Runtime rt_;
  // The HTTPS front's port.
  std::uint16_t front_port() const {
    const auto url = server_->https_url();
    return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }
  std::unique_ptr<Server> server_;
};

// A login with a wrong password.
long login_from(const std::string& source, const std::string& url, const std::string& ca, const std::string& email,
                long timeout_s = 60) {
  return test::account_request(url, ca, source, "login", email, "wrong password", timeout_s);
}

// The account API sees every request come from the front; its limits must
// still fall on the client that made the failures, not on everyone.
TEST_F(ServerGuard, AccountLimitsCountEachClientNotTheFront) {
  ServerOptions o;
  o.account_limits.address_failures = 2;
  start(std::move(o));
  const auto url = server_->https_url();
  const auto ca = server_->ca_pem();
  EXPECT_EQ(login_from("127.0.0.2", url, ca, "a@example.org"), 401);
  EXPECT_EQ(login_from("127.0.0.2", url, ca, "b@example.org"), 401);
  EXPECT_EQ(login_from("127.0.0.2", url, ca, "c@example.org"), 429);
  EXPECT_EQ(login_from("127.0.0.3", url, ca, "d@example.org"), 401);
}

// A stranger guessing the owner's password, from a network of its own,
// makes itself wait: the owner still logs in.
TEST_F(ServerGuard, TheOwnerLogsInWhileAStrangerGuesses) {
  start({});
  const auto url = server_->https_url();
  const auto ca = server_->ca_pem();
  const std::string email = "owner@example.org", password = "correct horse 1";
  EXPECT_EQ(test::account_request(url, ca, "127.0.0.1", "register", email, password), 200);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login_from("127.0.5.1", url, ca, email), 401) << i;
  EXPECT_EQ(login_from("127.0.5.1", url, ca, email), 429);
  EXPECT_EQ(test::account_request(url, ca, "127.0.0.1", "login", email, password), 200);
}

// Ten networks guessing the owner's password five times each, each under
// its own network's count: the account takes the few dozen it takes from
// addresses it does not know, and the rest are told to wait; the owner, from
// the address it logged in from before, still logs in.
TEST_F(ServerGuard, GuessesFromManyNetworksShareOneBudgetOfTheAccount) {
  ServerOptions o;
  o.account_limits.stranger_failures = 30;
  start(std::move(o));
  const auto url = server_->https_url();
  const auto ca = server_->ca_pem();
  const std::string email = "owner@example.org", password = "correct horse 1";
  ASSERT_EQ(test::account_request(url, ca, "127.0.0.1", "register", email, password), 200);
  ASSERT_EQ(test::account_request(url, ca, "127.0.0.1", "login", email, password), 200);
  int checked = 0, waited = 0;
  for (int n = 0; n < 10; ++n) {
    for (int g = 0; g < 5; ++g) {
      const long status = login_from("127.0." + std::to_string(n + 10) + ".1", url, ca, email);
      checked += status == 401;
      waited += status == 429;
    }
  }
  EXPECT_EQ(checked, 30);
  EXPECT_EQ(waited, 20);
  EXPECT_EQ(test::account_request(url, ca, "127.0.0.1", "login", email, password), 200);
}

// The address the owner logs in from is kept in the database: after a
// restart, ten networks spend the account's budget for strangers, and the
// owner still logs in from there.
TEST_F(ServerGuard, TheOwnersAddressIsKnownAfterARestart) {
  ServerOptions o;
  o.database = (dir_.path() / "server.db").string();
  o.account_limits.stranger_failures = 30;
  start(o);
  const std::string email = "owner@example.org", password = "correct horse 1";
  ASSERT_EQ(test::account_request(server_->https_url(), server_->ca_pem(), "127.0.0.1", "register", email, password),
            200);
  ASSERT_EQ(test::account_request(server_->https_url(), server_->ca_pem(), "127.0.0.1", "login", email, password), 200);
  server_.reset();
  start(o);
  const auto url = server_->https_url();
  const auto ca = server_->ca_pem();
  int waited = 0;
  for (int n = 0; n < 10; ++n) {
    for (int g = 0; g < 5; ++g) waited += login_from("127.0." + std::to_string(n + 10) + ".1", url, ca, email) == 429;
  }
  EXPECT_EQ(waited, 20);
  EXPECT_EQ(test::account_request(url, ca, "127.0.0.1", "login", email, password), 200);
}

// The database holds password hashes and mail: made 0600, and one an older
// server left readable to others is narrowed when opened.
TEST_F(ServerGuard, TheDatabaseIsTheOwnersAlone) {
  const auto older = dir_.path() / "older.db";
  std::ofstream(older).close();
  ::chmod(older.c_str(), 0644);
  for (const auto& db : {dir_.path() / "new.db", older}) {
    ServerOptions o;
    o.database = db.string();
    start(std::move(o));
    struct stat st {};
    ASSERT_EQ(::stat(db.c_str(), &st), 0) << db;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << db;
    server_.reset();
  }
}

using Link = test::SourceLink;

// A client of the server's relay (logged in once online), from 127.0.0.1.
class RelayClient {
 public:
  RelayClient(core::Executor ex, const std::string& url, const std::string& ca) {
    p2p::EndpointConfig c;
    c.secret = p2p::generate_secret();
    c.bind_v4 = p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), 0);
    c.bind_v6.reset();
    c.watch_addresses = false;
    c.relay_url = url;
    c.relay.extra_ca_pem = ca;
    auto ep = p2p::Endpoint::bind(ex, c);
    if (ep) ep_ = *ep;
  }
  ~RelayClient() {
    if (ep_) ep_.close(0, "");
  }
  bool online(core::Executor ex) { return ep_ && core::block_on(ex, ep_.wait_relay_online(std::chrono::seconds(5))); }

 private:
  p2p::Endpoint ep_;
};

// 64 addresses, each from a /24 of its own, hold as many places as their
// caps allow at every cap: connections that say nothing, relay links that
// never log in, and account requests that never finish. A newcomer still
// logs in to the relay and gets an account answer within 5 s each: the
// busiest give up their oldest places.
TEST_F(ServerGuard, ANewcomerIsServedWhileOthersHoldEveryCap) {
  ::signal(SIGPIPE, SIG_IGN);
  constexpr int k_sources = 64;
  ServerOptions o;
  o.front.opening = {2, 2, 2 * k_sources};
  o.front.handovers = {1, 1, k_sources};
  o.front.relay.max_per_address = o.front.relay.max_per_network = 2;
  o.front.relay.max_clients = 2 * k_sources;
  o.front.relay.max_unauthed_per_address = o.front.relay.max_unauthed_per_network = 2;
  o.front.relay.max_unauthed = 2 * k_sources;
  o.front.relay.auth_timeout = std::chrono::minutes(1);
  start(std::move(o));
  const auto url = server_->https_url();
  const auto port = front_port();

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  auto source = [](int i) { return "127.0." + std::to_string(i + 1) + ".1"; };
  std::vector<std::vector<std::unique_ptr<Link>>> held(k_sources);
  std::vector<std::string> trouble(k_sources);
  auto each_source = [&](auto&& step) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = t; i < k_sources; i += 8) step(i);
      });
    }
    for (auto& th : threads) th.join();
  };
  each_source([&](int i) {
    // Relay links past the upgrade that never log in.
    for (int n = 0; n < 2; ++n) {
      auto l = std::make_unique<Link>(source(i), port);
      if (!l->tls(ctx) || !l->send("GET /relay HTTP/1.1\r\nHost: x\r\nUpgrade: zavc-relay\r\n\r\n") ||
          !l->receive().starts_with("HTTP/1.1 101")) {
        trouble[i] += " relay link";
      }
      held[i].push_back(std::move(l));
    }
    // An account request whose body never comes.
    auto l = std::make_unique<Link>(source(i), port);
    if (!l->tls(ctx) || !l->send("POST /api/v1/account/login HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                 "application/json\r\nContent-Length: 100\r\n\r\n{")) {
      trouble[i] += " request";
    }
    held[i].push_back(std::move(l));
  });
  // Connections that say nothing: accepted in turn, so all are counted
  // before the newcomer's.
  each_source([&](int i) {
    for (int n = 0; n < 2; ++n) {
      held[i].push_back(std::make_unique<Link>(source(i), port));
      if (!held[i].back()->ok()) trouble[i] += " idle";
    }
  });
  for (int i = 0; i < k_sources; ++i) ASSERT_EQ(trouble[i], "") << source(i);

  // The newcomer, from 127.0.0.1.
  RelayClient relay(rt_.executor(), url, server_->ca_pem());
  EXPECT_TRUE(relay.online(rt_.executor()));
  EXPECT_EQ(login_from("127.0.0.1", url, server_->ca_pem(), "newcomer@example.org", 5), 401);
  SSL_CTX_free(ctx);
}

// Four addresses of one /24 hold all of that network's opening places with
// idle connections. A newcomer from that network still logs in to the relay
// and gets its account answers: the busiest addresses give up their oldest.
TEST_F(ServerGuard, ANewcomerOfAFullNetworkIsServed) {
  ServerOptions o;
  o.front.head_timeout = std::chrono::minutes(2);
  const std::size_t per_source = o.front.opening.per_source;
  const std::size_t sources = o.front.opening.per_network / per_source;
  start(std::move(o));
  const auto url = server_->https_url();
  const auto port = front_port();
  std::vector<std::unique_ptr<Link>> held;
  for (std::size_t i = 0; i < sources; ++i) {
    for (std::size_t n = 0; n < per_source; ++n) {
      held.push_back(std::make_unique<Link>("127.0.0." + std::to_string(i + 2), port));
      ASSERT_TRUE(held.back()->ok()) << i << " " << n;
    }
  }
  // Accepted in turn: the last one counted before the newcomer comes.
  auto last = std::make_unique<Link>("127.0.0.2", port);
  ASSERT_TRUE(zavc::test::wait_until([&] { return last->closed(); }, std::chrono::seconds(10)))
      << "the network's cap holds no more";

  RelayClient relay(rt_.executor(), url, server_->ca_pem());
  EXPECT_TRUE(relay.online(rt_.executor()));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(login_from("127.0.0.1", url, server_->ca_pem(), "newcomer@example.org", 5), 401);
  std::size_t closed = 0;
  for (const auto& l : held) closed += l->closed();
  EXPECT_GE(closed, 1u);
  EXPECT_LE(closed, 8u) << "only places the newcomer needed";
}

// A network holding three idle opening places, while many small networks
// hold the rest of all places and keep coming: the busy network keeps its
// three, and the small ones take none from each other.
TEST_F(ServerGuard, ABusyNetworkKeepsItsOpeningsUnderAFloodOfSmallOnes) {
  constexpr int k_small = 31;
  ServerOptions o;
  o.front.opening.total = 64;
  o.front.head_timeout = std::chrono::minutes(2);
  start(std::move(o));
  const auto url = server_->https_url();
  const auto port = front_port();
  std::vector<std::unique_ptr<Link>> busy, small;
  for (int i = 0; i < 3; ++i) busy.push_back(std::make_unique<Link>("127.0.0.1", port));
  auto source = [](int i) { return "127.0." + std::to_string(i + 1) + ".1"; };
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < k_small; ++i) small.push_back(std::make_unique<Link>(source(i), port));
  }
  // The last of them has been counted once one of them is closed for it.
  ASSERT_TRUE(zavc::test::wait_until(
      [&] { return std::any_of(small.begin(), small.end(), [](const auto& l) { return l->closed(); }); },
      std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int lost = 0;
  for (const auto& l : busy) lost += l->closed();
  EXPECT_EQ(lost, 0) << "openings of the busy network closed";
}

// Small networks hold all of the front's opening places, none above its
// floor of four: sixteen /24s of four, then thirty-three of two (the last
// one's second is past the places). A newcomer of a network that holds none
// still logs in to the relay and gets its account answers, ten times each
// in turn: the oldest idle place gives way.
TEST_F(ServerGuard, AQuietNetworksNewcomerIsServedUnderEvenFloods) {
  struct Flood {
    int networks, each;
  };
  for (const auto f : {Flood{16, 4}, Flood{33, 2}}) {
    SCOPED_TRACE(std::to_string(f.networks) + " networks of " + std::to_string(f.each));
    ServerOptions o;
    o.front.opening.total = 64;
    o.front.head_timeout = std::chrono::minutes(2);
    start(std::move(o));
    const auto url = server_->https_url();
    const auto port = front_port();
    std::vector<std::unique_ptr<Link>> held;
    for (int n = 0; n < f.networks; ++n) {
      for (int k = 0; k < f.each; ++k) {
        held.push_back(std::make_unique<Link>("127.0." + std::to_string(n + 1) + ".1", port));
        ASSERT_TRUE(held.back()->ok()) << n << " " << k;
      }
    }
    // Accepted in turn: once one more of a flooding network is refused,
    // all before it are counted.
    auto last = std::make_unique<Link>("127.0.1.1", port);
    ASSERT_TRUE(zavc::test::wait_until([&] { return last->closed(); }, std::chrono::seconds(10)));

    int relay_logins = 0, answers = 0;
    for (int i = 0; i < 10; ++i) {
      RelayClient relay(rt_.executor(), url, server_->ca_pem());
      if (!relay.online(rt_.executor())) break;
      ++relay_logins;
    }
    for (int i = 0; i < 10; ++i) {
      // An account each: the answers are the front's to give, not the guess count's.
      const std::string email = "newcomer" + std::to_string(i) + "@example.org";
      if (login_from("127.0.0.1", url, server_->ca_pem(), email, 5) != 401) break;
      ++answers;
    }
    EXPECT_EQ(relay_logins, 10);
    EXPECT_EQ(answers, 10);
    std::size_t closed = 0;
    for (const auto& l : held) closed += l->closed();
    EXPECT_GE(closed, 1u);
    EXPECT_LE(closed, 24u) << "only places the newcomer needed";
    server_.reset();
  }
}

}  // namespace
}  // namespace zavc::server
