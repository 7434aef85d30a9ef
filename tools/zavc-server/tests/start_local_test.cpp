// The local start of ./run.sh (scripts/start-local.sh's server start): what
// it exports lets a client register an account and check the update site.
#include <gtest/gtest.h>

#include <cstdlib>

#include "zavc/account/client.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/runtime.hpp"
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
// checks out (its ports change between starts).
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

}  // namespace
}  // namespace zavc::server
