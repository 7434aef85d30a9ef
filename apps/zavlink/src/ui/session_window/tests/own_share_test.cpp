// Watching back a peer that shows its screen: the window's names from the
// peer's label, the address to connect to, and the connection that opens a
// window only when the peer lets it in.
#include <gtest/gtest.h>

#include "loopback.hpp"
#include "ui/session_window/host_share.hpp"
#include "zavc/core/log_setup.hpp"

namespace zavc::ui::session_window {
namespace {

// The label is cut at its dots. The first part becomes the ID only when it is exactly three groups
// of three digits, and the next part is then the name, unless it is blank or merely tells the
// route. Without a name the ID stands in, with spaces for hyphens. "48-2913-053" is no ID, so it
// is the name itself and "Анна" is passed over.
TEST(PeerScreenNames, NameAndIdFromTheLabel) {
  struct Case {
    const char* label;
    const char* name;
    const char* id;
    const char* title;
  };
  const Case cases[] = {
      {"482-913-053 · Анна · доверенное, через сервер", "Анна", "482-913-053", "Экран Анна"},
      {"482-913-053 · через сервер", "482 913 053", "482-913-053", "Экран 482 913 053"},
      {"482-913-053", "482 913 053", "482-913-053", "Экран 482 913 053"},
      {"482-913-053 ·   · через сервер", "482 913 053", "482-913-053", "Экран 482 913 053"},
      {"Анна · по адресу", "Анна", "", "Экран Анна"},
      {"Ноутбук 482-913-053 · по адресу", "Ноутбук 482 913 053", "", "Экран Ноутбук 482 913 053"},
      {"48-2913-053 · Анна · x", "48-2913-053", "", "Экран 48-2913-053"},
      {"", "", "", "Экран "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto n = peer_screen_names(c.label);
    EXPECT_EQ(n.name, c.name);
    EXPECT_EQ(n.id_text, c.id);
    EXPECT_EQ(n.title, c.title);
  }
  const host::Key32 peer{7};
  const auto r = peer_screen_request(peer_screen_names("482-913-053 · Анна · x"), peer);
  EXPECT_EQ(r.subtitle, "показывает вам свой экран");
  EXPECT_EQ(r.peer_key, peer) << "the window can end this computer's showing to the same peer";
  EXPECT_FALSE(r.control_right);
}

// The key comes from the argument, while token, relay and addresses come from the invitation.
// Setting token[0] to 9 tells the copied token from a zeroed one, and an empty invitation must
// give an empty relay URL.
TEST(PeerScreenGrant, TheProvenKeyAndTheInvitationsAddresses) {
  wire::vm::ShareInvite invite;
  invite.token[0] = 9;
  invite.name = "https://relay.example";
  invite.addrs = {"10.0.0.2:4000", "[::1]:5"};
  const host::Key32 peer{1, 2, 3};
  const auto g = peer_screen_grant(peer, invite);
  EXPECT_EQ(g.host_key, peer);
  EXPECT_EQ(g.session_token, invite.token);
  EXPECT_EQ(g.host_addr.relay_url(), invite.name);
  ASSERT_EQ(g.host_addr.direct_addrs_size(), 2);
  EXPECT_EQ(g.host_addr.direct_addrs(1), "[::1]:5");
  EXPECT_TRUE(peer_screen_grant(peer, wire::vm::ShareInvite{}).host_addr.relay_url().empty());
}

class PeerScreenTask : public viewer::testing::LoopbackTest {};

// The peer's answer decides: an accepted token opens one window, a refused
// (say expired) one only logs.
TEST_F(PeerScreenTask, OpensOnlyWhatThePeerLetsIn) {
  // Reply 0 lets the viewer in and reply 1 refuses it.
  struct Case {
    std::uint8_t reply;
    int opened;
    const char* logged;
  };
  for (const Case& c : {Case{0, 1, "экран собеседника: подключился"}, Case{1, 0, "экран собеседника не открыть"}}) {
    SCOPED_TRACE(c.logged);
    std::string logged;
    // The log is written into a string that lives for one round, hence the uninstall before the
    // round ends.
    log::install_for_tests(*log::Filter::parse("info"), false, &logged);
    wire::vm::ShareInvite invite;
    invite.token[0] = 5;
    invite.addrs = {"127.0.0.1:" + std::to_string(*host_ep_.port_v4())};
    int opened = 0;
    // The coroutine takes its endpoint and reply as parameters, which live in its frame. Captures
    // would die with the temporary lambda while the coroutine is still suspended.
    auto host = start([](p2p::Endpoint ep, std::uint8_t reply) -> core::Task<void> {
      auto h = co_await viewer::testing::accept_session(ep, viewer::testing::reply_bytes(reply));
      EXPECT_TRUE(h);
      if (!h) co_return;
      // The token starts at byte 4 of the hello, so token[0] arrives here.
      EXPECT_EQ(h->hello[4], 5) << "the invitation's token";
      co_await h->conn.closed();  // the viewer's side ends it
    }(host_ep_, c.reply));
    run(peer_screen_task(viewer_ep_, peer_screen_grant(host_ep_.key(), invite),
                         [&](viewer::ViewerSession) { ++opened; }));
    EXPECT_TRUE(finished(host));
    log::uninstall_for_tests();
    EXPECT_EQ(opened, c.opened);
    EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
  }
}

}  // namespace
}  // namespace zavc::ui::session_window
