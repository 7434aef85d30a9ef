// The windowed run's known viewers for the pairing: the devices on the
// signed trusted list and the keys a session pinned; a stranger is not, nor
// is a mail sender whose key the messenger pinned.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "area/testing/context.hpp"
#include "gui/network.hpp"
#include "ui/requests/handler.hpp"
#include "ui/requests/requests_area.hpp"
#include "zavc/account/trust.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/messenger/net_port.hpp"
#include "zavc/net/identity.hpp"
#include "zavc/sign/crypto.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::gui {
namespace {

net::Key32 new_key() {
  auto k = sign::crypto::generate_device_key();
  EXPECT_TRUE(k);
  return k->public_key();
}

TEST(KnownViewers, TrustedListAndPinsButNoStranger) {
  zavc::test::TempDir dir;
  auto own = net::identity::load_or_create(dir.path() / "device.key");
  ASSERT_TRUE(own);
  const net::Key32 trusted = new_key();
  const net::Key32 pinned = new_key();
  const net::Key32 stranger = new_key();
  zavc::account::trust::TrustedDevice d;
  d.id_text = "111-222-333";
  d.name = "ноутбук";
  d.key = trusted;
  d.input = true;
  ASSERT_TRUE(zavc::account::trust::save_trusted_devices(dir.path() / "trusted.txt", {d}, *own));

  // The request area reads trusted.txt; its answer feeds the pairing's hook.
  ui::requests::RequestsArea requests;
  core::Runtime rt(1);
  const area::Context context = area::testing::make_context(dir.path(), rt.executor());
  area::NetworkHooks hooks;
  ASSERT_TRUE(requests.start(context, hooks));
  ASSERT_TRUE(hooks.requests);
  ASSERT_TRUE(hooks.trusted_viewer);

  KnownViewers known(hooks.trusted_viewer);
  auto pins = std::make_shared<net::KeyPins>(dir.path() / "known_hosts.txt");
  EXPECT_EQ(pins->check_and_pin(444555666, pinned, net::PinSource::Session), net::PinCheck::New);
  struct Case {
    const char* what;
    net::Key32 key;
    bool before_pins;
    bool after_pins;
  };
  const Case cases[] = {
      {"trusted", trusted, true, true},
      {"pinned", pinned, false, true},
      {"stranger", stranger, false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(known.contains(c.key), c.before_pins) << c.what;
  known.set_pins(pins);
  for (const auto& c : cases) EXPECT_EQ(known.contains(c.key), c.after_pins) << c.what;

  // Without the request windows nobody is trusted.
  KnownViewers none({});
  EXPECT_FALSE(none.contains(trusted));

  // The session's mark outlives a restart of the program.
  auto reloaded = std::make_shared<net::KeyPins>(dir.path() / "known_hosts.txt");
  reloaded->load();
  none.set_pins(reloaded);
  EXPECT_TRUE(none.contains(pinned));
}

// Forty devices send one chat message each, which pins their keys, then ask
// to connect: they are strangers all the same, and no more than the
// strangers' few request windows open at once.
TEST(KnownViewers, MailSendersAskingToConnectStayStrangers) {
  zavc::test::TempDir dir;
  auto pins = std::make_shared<net::KeyPins>(dir.path() / "known_hosts.txt");
  auto mail = zavc::messenger::net_port(nullptr, pins);
  std::vector<net::Key32> senders;
  for (std::uint32_t i = 0; i < 40; ++i) {
    senders.push_back(new_key());
    sign::Key32 k{};
    std::copy(senders.back().begin(), senders.back().end(), k.begin());
    ASSERT_EQ(mail->pin_check_and_pin(500000000 + i, k).outcome, zavc::messenger::PinOutcome::Pinned);
  }
  KnownViewers known({});
  known.set_pins(pins);
  // A host this computer connected to, which mailed it too, is known.
  const net::Key32 host = new_key();
  EXPECT_EQ(pins->check_and_pin(600000000, host, net::PinSource::Other), net::PinCheck::New);
  EXPECT_FALSE(known.contains(host));
  EXPECT_EQ(pins->check_and_pin(600000000, host, net::PinSource::Session), net::PinCheck::Same);
  EXPECT_TRUE(known.contains(host));

  core::Runtime rt(1);
  core::ManualClock clock;
  std::mutex m;
  std::vector<ui::requests::AccessSender> windows;  // open until the test ends them
  ui::requests::HandlerDeps deps;
  deps.clock = &clock;
  deps.post = [](std::function<void()> job) {
    job();
    return true;
  };
  deps.show = [&](net::IncomingRequest, ui::requests::AccessSender s) {
    std::lock_guard lock(m);
    windows.push_back(std::move(s));
  };
  auto handler = std::make_shared<ui::requests::RequestHandler>(std::move(deps));
  std::vector<std::future<net::RequestAnswer>> asked;
  for (const auto& key : senders) {
    net::IncomingRequest r;
    r.viewer_key = key;
    r.requested_mode = 1;
    r.known = known.contains(key);  // as the pairing asks it
    asked.push_back(core::spawn_future(rt.executor(), handler->ask(std::move(r))));
  }
  // Every request waits: in its window, or for a window's place.
  ASSERT_TRUE(zavc::test::wait_until([&] { return clock.sleepers() == senders.size(); }));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(windows.size(), ui::requests::k_stranger_windows);
  }
  clock.advance(std::chrono::seconds(73));
  for (auto& f : asked) EXPECT_FALSE(f.get().admit);
  std::lock_guard lock(m);
  EXPECT_EQ(windows.size(), ui::requests::k_stranger_windows);
  windows.clear();
  rt.shutdown();
}

}  // namespace
}  // namespace zavc::gui
