// Profiles end to end: a zavc-server process on loopback, nodes started with
// net::client::start, and the messenger's profile requests over them. Set
// with its refusals and a look-alike collision, search by nickname prefix
// and by ID, get of several IDs, the avatar and its SHA-256 from another
// node, and a restart on the same database.
#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <thread>

#include "zavc/core/fs.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/messenger/avatar.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/server/testing/nodes.hpp"
#include "zavc/server/testing/server_process.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::server::profile {
namespace {

using namespace std::chrono_literals;
using Status = proto::ProfileSetResult;

// Digests, public keys and encoded pictures come as byte ranges, while the profile's bytes fields
// are std::string; one type on both sides lets EXPECT_EQ compare them directly.
std::string str(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

// Gives the raw 32 digest bytes, not hex text, because avatar_sha256 carries them in that form.
std::string sha(const std::string& bytes) {
  return str(sign::crypto::sha256(sign::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

// The self-test's picture: 64 × 64, red i mod 251, green (i / 7) mod 251, blue 120.
std::string test_avatar() {
  std::vector<std::uint8_t> rgba;
  // The counter i is a pixel index, so the pattern runs on across rows: pixel 251 has red 0 (251 %
  // 251) and green 35 (251 / 7). Alpha is 255 throughout.
  for (std::uint32_t i = 0; i < 64 * 64; ++i) {
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i % 251), static_cast<std::uint8_t>(i / 7 % 251), 120, 255});
  }
  // The streamed error text is evaluated only when the expectation fails, so error() is not
  // touched on a good result. A failed encoding is recorded and yields an empty string.
  auto jpeg = messenger::profiles::make_avatar(rgba, 64, 64);
  EXPECT_TRUE(jpeg) << jpeg.error().full();
  return jpeg ? str(*jpeg) : std::string();
}

proto::ProfileSetRequest request(std::string nick, std::string name = "", std::string bio = "") {
  proto::ProfileSetRequest r;
  r.set_nick(std::move(nick));
  r.set_name(std::move(name));
  r.set_bio(std::move(bio));
  r.set_discoverable(true);
  return r;
}

class ProfileE2E : public ::testing::Test {
 protected:
  // The order matters: the endpoints close while the server still runs and while the runtime can
  // still drive block_on. The server goes next, and the runtime keeps turning through the pause,
  // so handlers already queued can run before shutdown.
  ~ProfileE2E() override {
    for (auto& n : nodes_) core::block_on(rt_.executor(), n.endpoint.close_and_wait());
    server_.reset();
    std::this_thread::sleep_for(50ms);
    rt_.shutdown();
  }

  // Serves both the first start and the restart. The key and database paths stay the same within
  // one test, so a second call brings up the same server identity over the same data. It returns
  // void because the ASSERT macros need that.
  void start_server() {
    std::vector<std::string> args{"--key", (dir_ / "server.key").string(), "--db", (dir_ / "server.db").string()};
    // The port is 0 only before the first start, when the option is left out. The port reported
    // then is kept below and asked for again at a restart.
    if (port_ != 0) args.insert(args.end(), {"--quic-port", std::to_string(port_)});
    server_ = test::ServerProcess::start(args);
    ASSERT_TRUE(server_->ready()) << server_->text();
    server_config_ = test::server_config(*server_);
    ASSERT_TRUE(server_config_.addr);
    port_ = server_config_.addr->port();
    ASSERT_NE(server_config_.key, (std::array<std::uint8_t, 32>{}));
  }

  // The node pointer refers to an element of nodes_. That is a deque, whose push_back leaves
  // references to existing elements valid, so a Device stays usable when more nodes start.
  struct Device {
    net::NetNode* node;
    std::shared_ptr<messenger::NetPort> port;
    std::uint32_t id;
  };
  // Connects to whatever server_config_ currently describes, so start_server must have run. On a
  // failed start it returns an empty Device, with a null node and ID 0; a missing ID gives 0 too,
  // which is why the test checks the IDs before it uses the nodes.
  Device start_node() {
    auto c = test::loopback_node(server_config_);
    c.timings = test::fast_timings();
    auto n = core::block_on(rt_.executor(), net::client::start(std::move(c)));
    EXPECT_TRUE(n) << n.error().full();
    if (!n) return {};
    nodes_.push_back(std::move(*n));
    auto& node = nodes_.back();
    EXPECT_TRUE(test::wait_until([&] { return node.client->server_session().has_value(); }, 20s));
    return {&node, messenger::net_port(node), node.my_id() ? node.my_id()->value() : 0};
  }

  // Blocks the test thread until the task has finished on the runtime's threads.
  template <class T>
  T run(core::Task<T> t) {
    return core::block_on(rt_.executor(), std::move(t));
  }
  // A refusal is a successful reply with a status in it. Unspecified marks a request that failed
  // altogether, so it matches none of the statuses the test expects.
  Status::ProfileStatus set(const Device& d, proto::ProfileSetRequest r) {
    auto out = run(messenger::social::profile_set(*d.port, std::move(r)));
    EXPECT_TRUE(out) << out.error().full();
    return out ? out->status() : Status::Unspecified;
  }
  std::vector<proto::Profile> search(const Device& d, std::string query) {
    auto out = run(messenger::social::send_request(*d.port, query));
    EXPECT_TRUE(out) << out.error().full();
    return out ? *out : std::vector<proto::Profile>{};
  }

  // Declared first, hence destroyed last: the runtime, the server and the nodes are gone before
  // the directory that holds the key and the database.
  test::TempDir dir_;
  core::Runtime rt_{4};
  std::unique_ptr<test::ServerProcess> server_;
  std::uint16_t port_ = 0;
  net::ServerConfig server_config_;
  std::deque<net::NetNode> nodes_;
};

TEST_F(ProfileE2E, SetSearchGetAndRestart) {
  start_server();
  auto host = start_node();
  auto viewer = start_node();
  ASSERT_NE(host.id, 0u);
  ASSERT_NE(viewer.id, 0u);
  const auto host_key = str(host.node->client->device_key().public_key());

  // Refusals come back as statuses.
  EXPECT_EQ(set(host, request("zav_support")), Status::NickReserved);
  EXPECT_EQ(set(host, request("", "Поддержка Zavlink")), Status::NameReserved);
  EXPECT_EQ(set(host, request("ab")), Status::NickInvalid);

  // The owner is the session's device: the reply names the host's ID.
  const std::string avatar = test_avatar();
  auto mine = request("alice.w", "Алиса", "Привет");
  mine.set_avatar(avatar);
  mine.set_avatar_op(proto::ProfileSetRequest::Replace);
  // Calls profile_set itself instead of the set helper, since the helper keeps only the status and
  // the stored profile is needed here.
  auto saved = run(messenger::social::profile_set(*host.port, mine));
  ASSERT_TRUE(saved) << saved.error().full();
  ASSERT_EQ(saved->status(), Status::Ok);
  EXPECT_EQ(saved->profile().device_id(), host.id);
  EXPECT_EQ(saved->profile().avatar_sha256(), sha(avatar));

  // A look-alike of a held nickname is taken; a different one is fine.
  EXPECT_EQ(set(viewer, request("a.lice.w")), Status::NickTaken);
  EXPECT_EQ(set(viewer, request("bob", "Боб")), Status::Ok);

  // "@alice" is shorter than the stored "alice.w", so this hit depends on prefix matching.
  auto by_nick = search(viewer, "@alice");
  ASSERT_EQ(by_nick.size(), 1u);
  EXPECT_EQ(by_nick[0].device_id(), host.id);
  EXPECT_EQ(by_nick[0].nick(), "alice.w");
  auto by_id = search(viewer, sign::device_id::fmt(host.id));
  ASSERT_EQ(by_id.size(), 1u);
  EXPECT_EQ(by_id[0].name(), "Алиса");

  auto fetched = run(messenger::social::profile_get(*viewer.port, host.id));
  ASSERT_TRUE(fetched) << fetched.error().full();
  // There are two layers to check: the outer result says whether the request worked, the inner one
  // whether the server had a profile for the ID.
  ASSERT_TRUE(*fetched);
  EXPECT_EQ((*fetched)->avatar(), avatar);
  EXPECT_EQ(sha((*fetched)->avatar()), (*fetched)->avatar_sha256());
  EXPECT_EQ((*fetched)->device_key(), host_key);

  // The fetch pass over several IDs, an unknown one among them, fills the
  // viewer's cache and downloads the picture.
  auto cache = messenger::profiles::load(dir_ / "viewer", [] {});
  messenger::profiles::InFlight in_flight;
  // Uses 999'999'999 if device_id::check accepts it, else 123'456'786. The empty nickname expected
  // for this ID below holds only while neither node was given the number.
  const std::uint32_t unknown = sign::device_id::check(999'999'999) ? 999'999'999 : 123'456'786;
  run(messenger::profiles::refresh_cards(messenger::profiles::k_card_max_age_ms,
                                         {*viewer.port, *cache, in_flight, core::system_clock()},
                                         {host.id, unknown, viewer.id}));
  auto host_card = messenger::profiles::card(*cache, host.id);
  ASSERT_TRUE(host_card);
  EXPECT_EQ(host_card->nick, "alice.w");
  EXPECT_EQ(messenger::profiles::card(*cache, viewer.id)->name, "Боб");
  // An ID the server does not know still gets a card, one with an empty nickname.
  EXPECT_EQ(messenger::profiles::card(*cache, unknown)->nick, "");
  auto file = core::read_file(messenger::profiles::avatar_path(dir_ / "viewer", host.id));
  ASSERT_TRUE(file);
  // The file holds the very bytes the host uploaded, so nothing on the way may encode the picture
  // again.
  EXPECT_EQ(*file, avatar);

  // A restart on the same database keeps profiles, pictures and the registry.
  server_->stop(SIGTERM);
  // Runs with the port saved from the first start and refreshes server_config_, which the next
  // start_node reads.
  start_server();
  // This node never spoke to the first process, so the name, picture and key it sees below cannot
  // come from a cache of its own.
  auto late = start_node();
  auto again = run(messenger::social::profile_get(*late.port, host.id));
  ASSERT_TRUE(again) << again.error().full();
  ASSERT_TRUE(*again);
  EXPECT_EQ((*again)->nick(), "alice.w");
  EXPECT_EQ((*again)->avatar(), avatar);
  EXPECT_EQ((*again)->device_key(), host_key);
  EXPECT_EQ(search(late, "@bo").size(), 1u);
  // The nickname must still belong to the host after the restart, so another device is refused it.
  EXPECT_EQ(set(late, request("alice.w")), Status::NickTaken);
}

}  // namespace
}  // namespace zavc::server::profile
