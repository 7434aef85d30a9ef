// The local start of ./run.sh (scripts/start-local.sh's server start): what
// it exports lets a client register an account and check the update site;
// it keeps the server's ports with its key and database, so a program that
// runs on finds the server again after a restart, and still trusts its
// update site; a kept port that was taken meanwhile gives way to a new one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "zavc/account/client.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/net/client.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/update/client.hpp"
#include "zavc/update/settings.hpp"

namespace zavc::server {
namespace {

using namespace std::chrono_literals;

// Runs the script's server start as the program's start would, prints what
// it exported and the ready line, and stops the server when told to end.
constexpr const char* k_wrapper = R"(set -e
. "$1"
trap 'exit 0' TERM
trap stop_local_server EXIT
start_local_server "$2" "$3"
env | grep '^ZAVC_' || true
echo ZAVC_SERVER_READY=1
read -r _ || true
)";

// Twice on one folder, as ./run.sh runs day after day: the account made at
// the first start logs in at the second, and each start's update site
// checks out.
TEST(StartLocal, AccountsAndTheUpdateSiteWork) {
  zavc::test::TempDir dir;
  const auto build = zavc::test::binary_path(".");
  core::Runtime rt(2);
  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "first start" : "second start");
    zavc::test::ServerProcess local({"-c", k_wrapper, "start-local", zavc::test::source_path("scripts/start-local.sh"),
                                     build.string(), (dir.path() / "local-server").string()},
                                    false, "bash");
    ASSERT_TRUE(local.wait_ready(120s)) << local.text();
    for (const char* name : {"ZAVC_SERVER_KEY", "ZAVC_SERVER_ADDR", "ZAVC_SERVER_URL", "ZAVC_SERVER_CA",
                             "ZAVC_UPDATE_URL", "ZAVC_UPDATE_KEY"}) {
      EXPECT_FALSE(local.value(name).empty()) << name << " not exported: " << local.text();
    }

    // The program reads these two as it starts.
    ::setenv("ZAVC_SERVER_CA", local.value("ZAVC_SERVER_CA").c_str(), 1);
    ::setenv("ZAVC_UPDATE_URL", local.value("ZAVC_UPDATE_URL").c_str(), 1);
    auto ca = account::extra_ca_pem_from_env();
    ASSERT_TRUE(ca) << ca.error().full();

    account::ClientOptions ao;
    ao.http.extra_ca_pem = *ca;
    auto accounts = account::AccountClient::create(local.value("ZAVC_SERVER_URL"), std::move(ao));
    ASSERT_TRUE(accounts) << accounts.error().full();
    auto in = core::block_on(rt.executor(), account::login(*accounts, "first@example.org",
                                                           account::SecretText("long enough 1"), first, std::nullopt));
    EXPECT_TRUE(in) << in.error().full();

    update::ClientOptions uo;
    uo.base_url = update::configured_update_url();
    uo.extra_ca_pem = *ca;
    ASSERT_TRUE(hex::decode_to(local.value("ZAVC_UPDATE_KEY"), uo.key)) << local.value("ZAVC_UPDATE_KEY");
    auto updates = update::UpdateClient::create(std::move(uo));
    ASSERT_TRUE(updates) << updates.error().full();
    auto manifest = core::block_on(rt.executor(), update::fetch_manifest(*updates));
    ASSERT_TRUE(manifest) << manifest.error().full();
    EXPECT_FALSE(manifest->has_value()) << "the site offers this build's own version";
  }
  rt.shutdown();
}

std::unique_ptr<zavc::test::ServerProcess> start_local(const std::filesystem::path& dir) {
  auto local = std::make_unique<zavc::test::ServerProcess>(
      std::vector<std::string>{"-c", k_wrapper, "start-local",
                               zavc::test::source_path("scripts/start-local.sh").string(),
                               zavc::test::binary_path(".").string(), (dir / "local-server").string()},
      false, "bash");
  EXPECT_TRUE(local->wait_ready(120s)) << local->text();
  return local;
}

// The port of an address ("127.0.0.1:7843") or URL ("https://127.0.0.1:443/download").
int port_of(const std::string& address) {
  auto rest = address.substr(address.find("://") == std::string::npos ? 0 : address.find("://") + 3);
  rest = rest.substr(0, rest.find('/'));
  return std::atoi(rest.substr(rest.rfind(':') + 1).c_str());
}

TEST(StartLocalRestart, ARunningProgramFindsTheRestartedServer) {
  zavc::test::TempDir dir;
  core::Runtime rt(2);
  auto first = start_local(dir.path());
  ASSERT_TRUE(first->ready());
  const std::vector<std::string> names{"ZAVC_SERVER_ADDR", "ZAVC_SERVER_URL", "ZAVC_UPDATE_URL"};

  // A device of a running program, and its update client, made once with
  // the first start's values as the program makes them at its start.
  auto node =
      core::block_on(rt.executor(), net::client::start(zavc::test::loopback_node(zavc::test::server_config(*first))));
  ASSERT_TRUE(node) << node.error().full();
  ASSERT_TRUE(zavc::test::wait_until([&] { return node->client->is_server_connected(); }, 60s));
  const auto session = node->client->server_session()->session;
  ::setenv("ZAVC_SERVER_CA", first->value("ZAVC_SERVER_CA").c_str(), 1);
  auto ca = account::extra_ca_pem_from_env();
  ASSERT_TRUE(ca) << ca.error().full();
  update::ClientOptions uo;
  uo.base_url = first->value("ZAVC_UPDATE_URL");
  uo.extra_ca_pem = *ca;
  ASSERT_TRUE(hex::decode_to(first->value("ZAVC_UPDATE_KEY"), uo.key));
  auto updates = update::UpdateClient::create(std::move(uo));
  ASSERT_TRUE(updates) << updates.error().full();

  EXPECT_EQ(first->stop(SIGTERM), 0);
  auto second = start_local(dir.path());
  ASSERT_TRUE(second->ready());
  for (const auto& name : names) EXPECT_EQ(second->value(name), first->value(name)) << name;
  // The device registers again on a session of its own with the new server.
  EXPECT_TRUE(zavc::test::wait_until(
      [&] {
        auto now = node->client->server_session();
        return now && now->session != session;
      },
      150s));
  auto manifest = core::block_on(rt.executor(), update::fetch_manifest(*updates));
  EXPECT_TRUE(manifest) << manifest.error().full();

  // Another program took the QUIC port while the server was away: the
  // next start takes new ports and keeps those.
  EXPECT_EQ(second->stop(SIGTERM), 0);
  const int taken = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port_of(first->value("ZAVC_SERVER_ADDR"))));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  auto third = start_local(dir.path());
  ::close(taken);
  ASSERT_TRUE(third->ready());
  EXPECT_NE(third->value("ZAVC_SERVER_ADDR"), first->value("ZAVC_SERVER_ADDR"));
  EXPECT_EQ(zavc::test::run_command("cat '" + (dir.path() / "local-server" / "ports").string() + "'").out,
            "quic=" + std::to_string(port_of(third->value("ZAVC_SERVER_ADDR"))) +
                "\nhttps=" + std::to_string(port_of(third->value("ZAVC_SERVER_URL"))) +
                "\nupdate=" + std::to_string(port_of(third->value("ZAVC_UPDATE_URL"))) + "\n");

  core::block_on(rt.executor(), net::client::close(*node));
  rt.shutdown();
}

}  // namespace
}  // namespace zavc::server
