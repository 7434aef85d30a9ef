// What the account section shows for a login, a reply and this computer's
// ID, and the ID a remove request sends.
#include "ui/account/logic.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zavc;
using namespace zavc::ui::account_ui;

namespace {

// `online` defaults to false so that a row's text comes from `seen` unless a test asks otherwise.
account::Device device(std::string id, std::int32_t platform, std::int64_t seen, bool online = false) {
  account::Device d;
  d.id = std::move(id);
  d.platform = platform;
  d.last_seen_day = seen;
  d.online = online;
  return d;
}

}  // namespace

TEST(AccountView, RowsTitleAndThisComputer) {
  // Days are plain day numbers handed to the view, so "был вчера" is simply today - 1 and the test
  // needs no clock.
  constexpr std::int64_t today = 20000;
  account::Saved saved;
  saved.email = "me@example.org";
  account::Me me;
  // Platforms 0 to 6 each appear once, and the last entry repeats the first one's digits without
  // hyphens, to show that IDs are compared as text.
  me.devices = {device("100-004-005", 0, today),     device("200-000-001", 1, today - 1),
                device("200-000-002", 2, today - 2), device("200-000-003", 3, today, true),
                device("200-000-004", 4, today),     device("200-000-005", 5, today),
                device("200-000-006", 6, today - 1), device("100004005", 3, today)};
  const auto v = account_view(&saved, &me, std::string("100-004-005"), today);
  EXPECT_TRUE(v.signed_in);
  EXPECT_EQ(v.email, "me@example.org");
  EXPECT_EQ(v.device_id, "100 004 005");
  EXPECT_TRUE(v.listed);
  EXPECT_FALSE(v.add_shown);
  EXPECT_EQ(v.this_computer_text, "Этот компьютер в списке ваших устройств");
  EXPECT_EQ(v.title, "Аккаунт · устройств: 8");
  // One text per device, in the order above. Platform 2 seen at today - 2 gives "macOS · был 2 дн.
  // назад"; platforms 0 and 6 get no system name, and the online device shows "в сети" in place of
  // its day.
  const QStringList status{"был сегодня",    "Windows · был вчера",   "macOS · был 2 дн. назад",
                           "Linux · в сети", "Android · был сегодня", "iOS · был сегодня",
                           "был вчера",      "Linux · был сегодня"};
  ASSERT_EQ(v.rows.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(v.rows[static_cast<std::size_t>(i)].status_text, status[i]) << i;
  EXPECT_EQ(v.rows[0].id_text, "100 004 005");
  EXPECT_TRUE(v.rows[0].this_computer);
  EXPECT_TRUE(v.rows[3].online);
  // The same digits without hyphens are not this computer.
  EXPECT_EQ(v.rows[7].id_text, "100004005");
  EXPECT_FALSE(v.rows[7].this_computer);

  // Only the plain form listed: not listed.
  account::Me plain;
  // The same nine digits are there, but the missing hyphens alone keep this computer from counting
  // as listed.
  plain.devices = {device("100004005", 3, today)};
  EXPECT_FALSE(account_view(&saved, &plain, std::string("100-004-005"), today).listed);
}

TEST(AccountView, StatesWithoutDevices) {
  account::Saved saved;
  saved.email = "me@example.org";
  account::Me none;
  // A null `saved` means signed out and a null `me` means the devices are not fetched yet. An
  // empty device list leaves the title without a count, and the add button follows the known ID
  // even when signed out.
  struct Case {
    const char* what;
    const account::Saved* saved;
    const account::Me* me;
    std::optional<std::string> id;
    QString title, device_id;
    bool add_shown;
  } cases[] = {
      {"signed out", nullptr, nullptr, std::nullopt, "Необязательно", "", false},
      {"signed out, ID known", nullptr, nullptr, std::string("482-913-053"), "Необязательно", "482 913 053", true},
      {"signed in, not fetched", &saved, nullptr, std::nullopt, "Аккаунт", "", false},
      {"signed in, no devices", &saved, &none, std::string("482-913-053"), "Аккаунт", "482 913 053", true},
  };
  for (const auto& c : cases) {
    const auto v = account_view(c.saved, c.me, c.id, 20000);
    EXPECT_EQ(v.signed_in, c.saved != nullptr) << c.what;
    EXPECT_EQ(v.title, c.title) << c.what;
    EXPECT_EQ(v.device_id, c.device_id) << c.what;
    EXPECT_FALSE(v.listed) << c.what;
    EXPECT_TRUE(v.rows.empty()) << c.what;
    EXPECT_EQ(v.add_shown, c.add_shown) << c.what;
    // No case here is listed, so `add_shown` also tells whether the ID is known and can pick the
    // expected text.
    EXPECT_EQ(v.this_computer_text,
              c.add_shown ? "Этот компьютер не в списке ваших устройств" : "Этот компьютер ещё не получил ID")
        << c.what;
  }
}

TEST(AccountView, IdTextIsZeroPadded) {
  // The inner groups keep their zeros: without padding 100004005 would come out as "100-4-5".
  EXPECT_EQ(sign::device_id::fmt(100004005u), "100-004-005");
  EXPECT_EQ(id_text(std::nullopt), std::nullopt);
}

TEST(AccountView, RemoveSendsCanonicalIdOrTheTextUnchanged) {
  // Eight digits and their check digit make a valid ID: 48291305 * 10 leaves the last place free
  // for the Damm digit.
  const std::uint32_t number = 48291305u * 10u + sign::device_id::damm_digit(48291305u);
  const std::string canonical = sign::device_id::fmt(number);
  std::string spaced = canonical;
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  EXPECT_EQ(device_id_to_send(spaced), canonical);
  EXPECT_EQ(device_id_to_send(canonical), canonical);
  // Text that is no valid ID passes through as it stands, the empty string included, instead of
  // being dropped.
  EXPECT_EQ(device_id_to_send("abc"), "abc");
  EXPECT_EQ(device_id_to_send(""), "");
}
