// The contacts page's rules: cards from the book and the trusted list, the
// search, the username and its lookup's outcome.
#include <gtest/gtest.h>

#include "ui/contacts/contacts_logic.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::ui::contacts {
namespace {

using messenger::lists::BookItem;

TEST(ContactsLogic, CardsFromTheBookAndTheTrustedList) {
  account::trust::TrustedDevice device;
  device.id_text = "482-913-053";
  device.key.fill(0xab);
  device.input = true;
  device.files = true;
  const std::vector<BookItem> book = {
      {"482 913 053", "", 1, 1}, {"10.0.0.5:7844", "Офис", 2, 2}, {"@anna", "", 3, 3}, {"482-913-053", "", 4, 4}};
  const auto cards = contact_entries(book, {device}, "");
  ASSERT_EQ(cards.size(), 4u);

  EXPECT_EQ(cards[0].target, "482 913 053") << "actions take the target as stored";
  EXPECT_EQ(cards[0].target_display, "482 913 053");
  EXPECT_EQ(cards[0].name, "482 913 053") << "no name: the display form";
  EXPECT_EQ(cards[0].avatar_letter, "4");
  EXPECT_TRUE(cards[0].target_is_id);
  EXPECT_EQ(cards[0].avatar_hue, 309);
  EXPECT_TRUE(cards[0].trusted);
  EXPECT_EQ(cards[0].trusted_key, QStringLiteral("ab").repeated(32));
  EXPECT_TRUE(cards[0].rights_control);
  EXPECT_FALSE(cards[0].rights_clipboard);
  EXPECT_TRUE(cards[0].rights_files);

  EXPECT_EQ(cards[1].name, "Офис");
  EXPECT_EQ(cards[1].avatar_letter, "О");
  EXPECT_FALSE(cards[1].target_is_id) << "an address cannot be written to";
  EXPECT_FALSE(cards[1].trusted);
  EXPECT_EQ(cards[1].avatar_hue, 0);
  EXPECT_EQ(cards[2].avatar_letter, "A") << "the letter skips the @";
  EXPECT_EQ(cards[2].target_display, "@anna");

  // A book written with hyphens shows the same spaced form and stays trusted.
  EXPECT_EQ(cards[3].target, "482-913-053");
  EXPECT_EQ(cards[3].target_display, "482 913 053");
  EXPECT_EQ(cards[3].name, "482 913 053");
  EXPECT_TRUE(cards[3].trusted);
}

// One person has one colour in every list: the ID times 2654435761, kept to
// 32 bits, then modulo 360 (the hues worked out by hand, not by the code).
TEST(ContactsLogic, AContactsHueIsTheMessengersHue) {
  const struct {
    const char* target;
    int hue;
  } cases[] = {
      {"482-913-053", 309}, {"111 222 333", 197}, {"858708598", 270},   {"999-999-999", 103},
      {"100000006", 214},   {"123456786", 2},     {"10.0.0.5:7844", 0}, {"@anna", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contact_entry({c.target, "Имя", 1, 1}, {}).avatar_hue, c.hue) << c.target;
    if (const auto id = sign::device_id::parse(messenger::lists::normalize_target(c.target))) {
      EXPECT_EQ(messenger::profiles::avatar_hue(id->value()), c.hue) << c.target;
    }
  }
}

TEST(ContactsLogic, SearchFindsNamesTargetsAndIdDigits) {
  const std::vector<BookItem> book = {{"482-913-053", "Мама", 1, 1}, {"10.0.0.5:7844", "Офис", 2, 2}};
  struct Case {
    const char* search;
    std::size_t found;
  };
  for (const Case& c : {Case{"", 2}, Case{"  ", 2}, Case{"мАМ", 1}, Case{"офис", 1}, Case{"10.0.0", 1},
                        Case{"482 913", 1}, Case{"482913053", 1}, Case{"913-05", 1}, Case{"3 053", 1}, Case{"2913", 1},
                        Case{"7844", 1}, Case{"нет такого", 0}, Case{"999", 0}}) {
    EXPECT_EQ(contact_entries(book, {}, c.search).size(), c.found) << c.search;
  }
}

// The messenger's card gives the nick and the picture of an ID's card; an
// address has no card to ask for; the search finds a contact by its nick.
TEST(ContactsLogic, ProfileCardsGiveNickAndPhoto) {
  QImage photo(4, 4, QImage::Format_RGBA8888);
  photo.fill(Qt::red);
  const std::vector<BookItem> book = {
      {"482913053", "Беа", 1, 1}, {"111-222-333", "", 2, 2}, {"100-004-005", "", 3, 3}, {"10.0.0.5:7844", "", 4, 4}};
  std::vector<std::uint32_t> asked;
  const ProfileOf profile = [&](std::uint32_t id) -> std::optional<ProfileView> {
    asked.push_back(id);
    if (id == 482913053) return ProfileView{"beatrice", photo};
    if (id == 111222333) return ProfileView{"", {}};
    return std::nullopt;
  };
  const auto cards = contact_entries(book, {}, "", {}, profile);
  ASSERT_EQ(cards.size(), 4u);
  struct Expect {
    const char* nick;
    bool has_photo;
  } expect[] = {{"@beatrice", true}, {"", false}, {"", false}, {"", false}};
  for (std::size_t i = 0; i < cards.size(); ++i) {
    EXPECT_EQ(cards[i].nick, expect[i].nick) << i;
    EXPECT_EQ(cards[i].has_photo, expect[i].has_photo) << i;
    EXPECT_EQ(cards[i].photo.isNull(), !expect[i].has_photo) << i;
  }
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{482913053, 111222333, 100004005}));
  EXPECT_EQ(contact_entries(book, {}, "BEAT", {}, profile).size(), 1u);
  EXPECT_EQ(contact_entries(book, {}, "@beatrice", {}, profile).size(), 1u);
}

// A contact added by its ID is named as the rest of the program names the
// device: a saved name that only repeats the ID yields to the profile's
// name, then its nick; the ID itself only when nothing names it.
TEST(ContactsLogic, ANameThatOnlyRepeatsTheIdYieldsToTheProfile) {
  struct Case {
    const char* target;
    const char* saved;
    std::optional<ProfileView> profile;
    const char* name;
    const char* nick;
  };
  const Case cases[] = {
      {"482-913-053", "", ProfileView{"bea", {}, "Беатриса"}, "Беатриса", "@bea"},
      {"482 913 053", "482913053", ProfileView{"bea", {}, " Беатриса "}, "Беатриса", "@bea"},
      {"482913053", "482 913 053", ProfileView{"bea", {}, ""}, "@bea", ""},
      {"482-913-053", "Бухгалтерия", ProfileView{"bea", {}, "Беатриса"}, "Бухгалтерия", "@bea"},
      {"482-913-053", "", ProfileView{"", {}, ""}, "482 913 053", ""},
      {"482-913-053", "  ", std::nullopt, "482 913 053", ""},
      {"10.0.0.5:7844", "", std::nullopt, "10.0.0.5:7844", ""},
  };
  for (const Case& c : cases) {
    const ProfileOf profile = [&](std::uint32_t) { return c.profile; };
    const auto cards = contact_entries({{c.target, c.saved, 1, 1}}, {}, "", {}, profile);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].name, c.name) << c.target << " / " << c.saved;
    EXPECT_EQ(cards[0].nick, c.nick) << c.target << " / " << c.saved;
    EXPECT_EQ(cards[0].avatar_letter, QString::fromUtf8(c.name).remove('@').left(1).toUpper()) << c.name;
  }
}

TEST(ContactsLogic, UsernameAndLookupOutcome) {
  EXPECT_EQ(username_of("@@Anna_B"), "anna_b");
  EXPECT_EQ(username_of("  Anna.B  "), "anna.b");
  EXPECT_FALSE(username_of("482 913 053"));
  EXPECT_FALSE(username_of("10.0.0.5:7844"));
  EXPECT_FALSE(username_of("ab")) << "too short";

  const std::vector<FoundProfile> found = {{482913053, "annab", "Anna"}, {482913053, "anna_b", "Анна"}};
  struct Case {
    const char* username;
    const char* typed_name;
    std::vector<FoundProfile> found;
    const char* id_text;
    const char* name_or_message;
  };
  const Case cases[] = {
      {"anna_b", "", found, "482-913-053", "Анна"},
      {"anna_b", " Моя Аня ", found, "482-913-053", "Моя Аня"},
      {"anna_b", "", {{482913053, "ANNA_B", ""}}, "482-913-053", "@anna_b"},
      {"anna_b",
       "",
       {{0, "anna_b", "Анна"}},
       "",
       "@anna_b не найден. Возможно, человек запретил поиск по нику — попросите у него ID."},
      {"anna_b",
       "",
       {{482913053, "annab", "Anna"}},
       "",
       "@anna_b не найден. Возможно, человек запретил поиск по нику — попросите у него ID."},
  };
  for (const Case& c : cases) {
    const LookupOutcome o = lookup_outcome(c.username, c.typed_name, c.found);
    EXPECT_EQ(o.id_text, c.id_text) << c.name_or_message;
    EXPECT_EQ(o.id_text.empty() ? o.message : o.name, c.name_or_message);
  }
  EXPECT_EQ(lookup_failed_text("сервер не ответил"), "Поиск не удался: сервер не ответил");
}

TEST(ContactsLogic, PresenceOnTheCardsOfIdsOnly) {
  std::vector<std::uint32_t> asked;
  const PeerLiveOf live = [&](std::uint32_t id) -> PeerLive {
    asked.push_back(id);
    if (id == 482913053) return {"в сети", true};
    if (id == 111222333) return {"был(а) недавно", false};
    return {"", true};  // nothing known: no text, and not online either
  };
  const std::vector<BookItem> book = {
      {"482-913-053", "", 1, 1}, {"111 222 333", "", 1, 1}, {"123456786", "", 1, 1}, {"10.0.0.5:7844", "", 1, 1}};
  const auto cards = contact_entries(book, {}, "", live);
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[0].presence, "в сети");
  EXPECT_TRUE(cards[0].online);
  EXPECT_EQ(cards[1].presence, "был(а) недавно");
  EXPECT_FALSE(cards[1].online);
  EXPECT_EQ(cards[2].presence, "");
  EXPECT_FALSE(cards[2].online);
  EXPECT_EQ(cards[3].presence, "");
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{482913053, 111222333, 123456786})) << "an address has no presence";
}

}  // namespace
}  // namespace zavc::ui::contacts
