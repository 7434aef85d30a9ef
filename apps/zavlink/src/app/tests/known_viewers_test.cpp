// The windowed run's known viewers for the pairing: the devices on the
// signed trusted list and the keys pinned under an ID; a stranger is not.
#include <gtest/gtest.h>

#include "gui/network.hpp"
#include "ui/requests/requests_area.hpp"
#include "zavc/account/trust.hpp"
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
  area::Context context;
  context.data_dir = dir.path();
  area::NetworkHooks hooks;
  ASSERT_TRUE(requests.start(context, hooks));
  ASSERT_TRUE(hooks.requests);
  ASSERT_TRUE(hooks.trusted_viewer);

  KnownViewers known(hooks.trusted_viewer);
  auto pins = std::make_shared<net::KeyPins>(dir.path() / "known_hosts.txt");
  EXPECT_EQ(pins->check_and_pin(444555666, pinned), net::PinCheck::New);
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
}

}  // namespace
}  // namespace zavc::gui
