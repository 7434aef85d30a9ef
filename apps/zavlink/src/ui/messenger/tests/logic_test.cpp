// The messenger page's texts and rows from store records.
#include "ui/messenger/logic.hpp"

#include "ui/messenger/avatar_cache.hpp"

#include <gtest/gtest.h>

#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/sign/device_id.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::ui::messenger_ui {
namespace {

using zavc::messenger::Chat;
using zavc::messenger::Msg;
using zavc::messenger::MsgState;

// Checks the functions that turn store records into the page's texts and rows, and then the avatar
// cache and decoder. Most tests run a table of cases through one function and print the case on
// failure. Names come from a callback and time from this fixed moment plus an explicit zone
// offset, so results don't depend on the machine's clock or zone. Small numbers serve as IDs where
// any value will do; where an ID is parsed from text it must carry a valid check digit, and
// id_text builds it.
constexpr std::uint64_t k_now = 1773144000000;  // Tue 2026-03-10 12:00 UTC
constexpr std::uint32_t k_own = 482913053;

// Puts the ID into the name, so an expected text shows which ID was looked up.
std::string plain_name(std::uint32_t id) { return id == k_own ? "Вы" : "#" + std::to_string(id); }

// The ID is made of time and sender, so two messages differ only if one of these does. The state
// is Sent unless a test changes it.
Msg msg(std::uint32_t from, std::uint64_t at, std::string text, bool system = false) {
  Msg m;
  m.id = std::to_string(at) + "-" + std::to_string(from);
  m.from = from;
  m.at_ms = at;
  m.text = std::move(text);
  m.system = system;
  m.state = MsgState::Sent;
  return m;
}

// It has no title, so the functions under test fall back to their default group name.
Chat group(std::vector<std::uint32_t> members) {
  Chat c;
  c.id = "g:00112233445566778899aabbccddeeff";
  c.members = std::move(members);
  return c;
}

TEST(MessengerLogic, ListTimeTexts) {
  // The date decides, not the hours passed. At 12:00, 00:05 of the same day shows as a time, while
  // 23:59 seen six minutes later is already yesterday. Five days and four hours back gives the
  // weekday; six days and one hour gives the date. Another year adds its last digits without
  // padding, so 2005 ends in "5". Time 0 gives an empty text, and a time ahead of now shows as a
  // plain clock time.
  struct Case {
    std::uint64_t t, now;
    const char* want;
  } cases[] = {
      {0, k_now, ""},
      {1773101100000, k_now, "00:05"},          // the same date
      {1773100740000, 1773101100000, "вчера"},  // six minutes ago, over midnight
      {1773100740000, k_now, "вчера"},
      {1772697600000, k_now, "чт"},     // five days
      {1772622000000, k_now, "04.03"},  // six days and an hour
      {1767344400000, k_now, "02.01"},
      {1109840400000, k_now, "03.03.5"},
      {k_now + 60'000, k_now, "12:01"},  // a clock running behind
  };
  for (const auto& c : cases) EXPECT_EQ(list_time_text(c.t, c.now, 0), c.want) << c.t << " at " << c.now;
  // The local zone decides the date: 23:59 UTC is already tomorrow at +3.
  EXPECT_EQ(list_time_text(1773100740000, 1773101100000, 3 * 3600), "02:59");
}

// A group's count reads as Russian counts: the header and the list's preview alike.
TEST(MessengerLogic, MemberCountsAgreeWithTheNumber) {
  // The last digit picks the form: 1 takes the singular, 2 to 4 the second form, the rest the
  // third. 11, 12 and 14 take the third form despite their last digit, and 21 is back to the
  // singular.
  struct Case {
    std::size_t n;
    const char* text;
  } cases[] = {{1, "1 участник"},     {2, "2 участника"},    {4, "4 участника"},    {5, "5 участников"},
               {11, "11 участников"}, {12, "12 участников"}, {14, "14 участников"}, {20, "20 участников"},
               {21, "21 участник"},   {22, "22 участника"}};
  for (const auto& c : cases) {
    std::vector<std::uint32_t> members{k_own};
    // The own ID is already in, so n = 1 adds nobody and the group has exactly n members.
    for (std::uint32_t i = 1; members.size() < c.n; ++i) members.push_back(i);
    const Chat g = group(members);
    EXPECT_EQ(members_text(c.n), c.text);
    // A group without messages shows its member count as the preview.
    EXPECT_EQ(preview_text(g, k_own, plain_name), c.text);
    EXPECT_TRUE(group_subtitle(g, plain_name).starts_with(std::string(c.text) + ": Вы"))
        << group_subtitle(g, plain_name);
  }
}

TEST(MessengerLogic, PreviewsAndTitles) {
  Chat direct;
  direct.id = "p:111111118";
  // A direct chat lists the peer alone, without the own ID, unlike a group.
  direct.members = {111111118};
  EXPECT_EQ(preview_text(direct, k_own, plain_name), "Нет сообщений");
  EXPECT_EQ(chat_title(direct, plain_name), "#111111118");
  Chat g = group({k_own, 1, 2});
  EXPECT_EQ(preview_text(g, k_own, plain_name), "3 участника");
  EXPECT_EQ(chat_title(g, plain_name), "Группа");
  // A group left behind lists none of the members it had.
  EXPECT_EQ(group_subtitle(g, plain_name), "3 участника: Вы, #1, #2");
  Chat left = group({1, 2});
  left.left = true;
  EXPECT_EQ(group_subtitle(left, plain_name), "Вы больше не участник этой группы");

  // A preview names the author in a group and says "Вы" for own messages, but a direct peer gets
  // no prefix. Line breaks become spaces. In a system line {2} and {+1} become names, while {x}
  // holds no number and stays as written.
  struct Case {
    Chat chat;
    Msg last;
    std::string want;
  } cases[] = {
      {direct, msg(111111118, 1, "привет"), "привет"},
      {direct, msg(k_own, 1, "две\nстроки"), "Вы: две строки"},
      {g, msg(2, 1, "всем"), "#2: всем"},
      {g, msg(0, 1, "{2} добавил {+1} и {x}", true), "#2 добавил #1 и {x}"},
      {direct, msg(111111118, 1, std::string(100, 'a')), std::string(80, 'a')},
      // 80 code points, not bytes.
      {direct,
       msg(k_own, 1,
           [] {
             std::string s;
             // One hundred letters of two bytes each: cutting at 80 bytes would leave only 40 of
             // them.
             for (int i = 0; i < 100; ++i) s += "я";
             return s;
           }()),
       [] {
         std::string s = "Вы: ";
         // The prefix "Вы: " takes 4 of the 80 code points, leaving room for 76 letters.
         for (int i = 0; i < 76; ++i) s += "я";
         return s;
       }()},
  };
  for (auto& c : cases) {
    c.chat.messages = {c.last};
    EXPECT_EQ(preview_text(c.chat, k_own, plain_name), c.want);
  }
  // The brace group of a number too large for an ID stays as it is.
  EXPECT_EQ(system_text("{99999999999} ушёл", plain_name), "{99999999999} ушёл");
}

TEST(MessengerLogic, InitialsHuesAndVoiceLengths) {
  // The leading "@" is skipped, and the letter is raised to upper case.
  EXPECT_EQ(initials("@anna"), "A");
  // The upper case of "ß" is two letters, so the result may be longer than one character.
  EXPECT_EQ(initials("ßa"), "SS");
  EXPECT_EQ(initials("ёлка"), "Ё");
  EXPECT_EQ(initials("@"), "?");
  EXPECT_EQ(initials(""), "?");
  EXPECT_EQ(avatar_hue(1), static_cast<int>(0x9e3779b1u % 360));
  // The product wraps at 32 bits before the remainder is taken: ID 2 gives 1,013,904,226 and so
  // hue 226. Without the wrap it would be 122.
  EXPECT_EQ(avatar_hue(2), static_cast<int>((2u * 0x9e3779b1u) % 360));
  // A started second counts as a whole one: 61,001 ms becomes 62 s, and 1 ms becomes 0:01. Exact
  // seconds stay as they are.
  EXPECT_EQ(voice_length(61'001), "1:02");
  EXPECT_EQ(voice_length(60'000), "1:00");
  EXPECT_EQ(voice_length(0), "0:00");
  EXPECT_EQ(voice_length(1), "0:01");
}

TEST(MessengerLogic, StatusInAGroupOfThree) {
  const Chat g = group({k_own, 1, 2});
  Msg m = msg(k_own, 1, "x");
  // The others are 1 and 2. Status 0 is queued and 1 is sent; 2 means that a receipt has come from
  // at least one of them, 3 that both have read it. A failed message is 4 whatever its receipts
  // say.
  struct Case {
    MsgState state;
    std::vector<std::uint32_t> delivered, read;
    int want;
  } cases[] = {
      {MsgState::Pending, {}, {}, 0}, {MsgState::Sent, {}, {}, 1},     {MsgState::Sent, {2}, {1}, 2},
      {MsgState::Sent, {}, {1}, 2},   {MsgState::Sent, {}, {1, 2}, 3}, {MsgState::Failed, {1, 2}, {1, 2}, 4},
  };
  for (const auto& c : cases) {
    m.state = c.state;
    m.delivered = c.delivered;
    m.read = c.read;
    EXPECT_EQ(message_status(m, g, k_own), c.want) << c.want;
  }
  // A chat without other members: sent is all there is.
  EXPECT_EQ(message_status(msg(k_own, 1, "x"), group({k_own}), k_own), 1);
}

TEST(MessengerLogic, MessageRowsAuthorsDaysAndRecentness) {
  Chat g = group({k_own, 1, 2});
  // 10:53:20 UTC on that date, early enough for every offset below to stay before k_now.
  const std::uint64_t t0 = 1773140000000;  // the same date as k_now
  // The author shows on the first row, after a pause of 300,000 ms or more, after a system line
  // and when the author changes. "b" comes 299,999 ms after "a" and stays unnamed; "c" comes
  // exactly 300,000 ms after "b" and is named. Own rows and system lines carry no author.
  g.messages = {
      msg(1, t0, "a"),
      msg(1, t0 + 299'999, "b"),            // the same author within the pause
      msg(1, t0 + 299'999 + 300'000, "c"),  // after the pause
      msg(0, t0 + 700'000, "{2} пришёл", true),
      msg(1, t0 + 700'001, "d"),  // after a system line
      msg(2, t0 + 700'002, "e"),
      msg(k_own, k_now - 120'000, "f"),
      msg(k_own, k_now - 120'001, "g"),
  };
  g.messages.back().at_ms = k_now - 120'001;
  const auto rows = message_items(g, k_own, Clock{k_now, 0}, plain_name);
  ASSERT_EQ(rows.size(), 8U);
  std::vector<QString> authors;
  for (const auto& r : rows) authors.push_back(r.sender_name);
  EXPECT_EQ(authors, (std::vector<QString>{"#1", "", "#1", "", "#1", "#2", "", ""}));
  // Only the first row of a date carries the day label.
  EXPECT_EQ(rows[0].day_label, "Сегодня");
  EXPECT_EQ(rows[1].day_label, "");
  EXPECT_EQ(rows[3].text, "#2 пришёл");
  EXPECT_TRUE(rows[3].system);
  // Recent means own and at most 120,000 ms old: "f" is exactly that old, and "g" is one
  // millisecond older.
  EXPECT_TRUE(rows[6].recent);
  EXPECT_FALSE(rows[7].recent);
  EXPECT_TRUE(rows[6].outgoing);
  EXPECT_FALSE(rows[5].recent);  // not own

  // The next local date labels the message and shows its author again.
  Chat g2 = group({k_own, 1});
  // 23:59 and 00:05 UTC, on either side of midnight at offset 0.
  g2.messages = {msg(1, 1773100740000, "до"), msg(1, 1773101100000, "после")};
  const auto night = message_items(g2, k_own, Clock{k_now, 0}, plain_name);
  EXPECT_FALSE(night[1].day_label.isEmpty());
  EXPECT_EQ(night[1].sender_name, "#1");
  // A direct chat never names the author.
  Chat d;
  d.id = "p:1";
  d.members = {1};
  d.messages = {msg(1, t0, "x")};
  EXPECT_EQ(message_items(d, k_own, Clock{k_now, 0}, plain_name)[0].sender_name, "");
}

TEST(MessengerLogic, ChatOrderAndFilter) {
  // Two of the three share the update time 5, so the list also shows how ties are ordered.
  std::vector<Chat> chats(3);
  chats[0].id = "g:a";
  chats[0].title = "Работа";
  chats[0].updated_ms = 5;
  chats[1].id = "g:b";
  chats[1].title = "дом";
  chats[1].updated_ms = 9;
  chats[2].id = "g:c";
  chats[2].title = "Дача";
  chats[2].updated_ms = 5;
  chats[2].messages = {msg(1, 1, "работа")};
  auto ids = [](const std::vector<const Chat*>& list) {
    std::vector<std::string> out;
    for (auto* c : list) out.push_back(c->id);
    return out;
  };
  // The latest update comes first; the two with equal times keep their stored order.
  EXPECT_EQ(ids(listed_chats(chats, "", plain_name)), (std::vector<std::string>{"g:b", "g:a", "g:c"}));
  // Case is ignored for Cyrillic too: "ДО" finds "дом".
  EXPECT_EQ(ids(listed_chats(chats, "ДО", plain_name)), (std::vector<std::string>{"g:b"}));
  // Titles only: a message text does not match.
  EXPECT_EQ(ids(listed_chats(chats, "работа", plain_name)), (std::vector<std::string>{"g:a"}));
}

// Appends the Damm check digit to eight digits, giving an ID that passes device_id::check. An
// eight-digit number times ten stays below one billion, so it fits in 32 bits.
std::string id_text(std::uint32_t first_eight) {
  return std::to_string(first_eight * 10 + sign::device_id::damm_digit(first_eight));
}

TEST(MessengerLogic, SuggestionsAndCopies) {
  std::vector<zavc::messenger::lists::BookItem> book;
  const std::string own = std::to_string(k_own);
  book.push_back({"10.0.0.5", "сервер", 0, 0});
  // Of the nine entries, number 2 is this device, written with hyphens, and number 1 has a blank
  // name. Eight are left to suggest, and the list stops at six.
  for (std::uint32_t i = 0; i < 9; ++i) {
    const std::string id = id_text(12345670 + i);
    book.push_back({i == 2 ? own.substr(0, 3) + "-" + own.substr(3, 3) + "-" + own.substr(6) : id,
                    i == 1 ? "  " : "Имя " + std::to_string(i), 0, 0});
  }
  ASSERT_TRUE(sign::device_id::check(k_own));
  const auto got = suggestions(book, k_own);
  ASSERT_EQ(got.size(), 6U);
  EXPECT_EQ(got[0].name, "Имя 0");
  // A blank name is replaced by the spaced ID.
  EXPECT_EQ(got[1].name, zavc::messenger::profiles::format_id(std::stoul(id_text(12345671))));
  for (const auto& s : got) EXPECT_NE(s.id, k_own);
  // The own ID is found although the book writes it with hyphens.
  EXPECT_TRUE(in_book(book, k_own));
  EXPECT_FALSE(in_book(book, 111111118));

  // A device ID loses its spaces or hyphens when copied. A phone number is no device ID, so it is
  // copied as written.
  EXPECT_EQ(copy_text("482 913 053"), "482913053");
  EXPECT_EQ(copy_text("482-913-053"), "482913053");
  EXPECT_EQ(copy_text("8 800 555-35-35"), "8 800 555-35-35");
  EXPECT_EQ(copy_text("строка\nдве"), "строка\nдве");
}

TEST(MessengerLogic, KnownPeopleAreTheBooksIdsThenTheChatsMembersOnce) {
  const std::uint32_t a = std::stoul(id_text(12345670));
  const std::uint32_t b = std::stoul(id_text(12345671));
  const std::uint32_t c = std::stoul(id_text(12345672));
  const std::vector<zavc::messenger::lists::BookItem> book{
      {"10.0.0.5", "сервер", 0, 0}, {id_text(12345671), "Борис", 0, 0}, {std::to_string(k_own), "я", 0, 0}};
  Chat direct;
  direct.id = "p:" + std::to_string(a);
  direct.members = {a};
  const std::vector<Chat> chats{direct, group({k_own, c, b, a}), group({})};
  // The book gives b, the direct chat adds a, and the group adds only c, as b and a are already
  // in. The address, this device and the empty group add nobody.
  EXPECT_EQ(known_people(book, chats, k_own), (std::vector<std::uint32_t>{b, a, c}));

  // Those a note names count for their cards, once, never this device; a
  // line that only looks like a note names nobody.
  const std::uint32_t gone = std::stoul(id_text(12345673));
  Chat left = group({k_own, a});
  auto note = [](std::string text, bool system) {
    zavc::messenger::Msg m;
    m.system = system;
    m.text = std::move(text);
    return m;
  };
  // The first two are system notes and count. The last has the same braces but was typed by a
  // person, so c is not named.
  left.messages = {note("{" + std::to_string(a) + "}: {" + std::to_string(gone) + "} больше не в группе", true),
                   note("Вы убрали {" + std::to_string(gone) + "}, {" + std::to_string(k_own) + "} из группы", true),
                   note("{" + std::to_string(c) + "}", false)};
  // In order of first mention, with the repeated ID kept once. This function leaves the own ID in;
  // people_to_name drops it.
  EXPECT_EQ(named_in_notes(left), (std::vector<std::uint32_t>{a, gone, k_own}));
  EXPECT_EQ(people_to_name(book, {left}, k_own), (std::vector<std::uint32_t>{b, a, gone}));
}

// The book names a device before its card; the card's name before its nick;
// the spaced ID last. The header's second line follows the same card.
TEST(MessengerLogic, PeopleAreNamedByTheBookThenTheirCard) {
  const std::uint32_t a = std::stoul(id_text(12345670));
  const std::string spaced = zavc::messenger::profiles::format_id(a);
  using Card = zavc::messenger::profiles::Card;
  // The subtitle depends on the name already chosen: a nick is shown with the spaced ID, no nick
  // leaves the spaced ID, and if that ID already serves as the name, the line says that the
  // profile is empty.
  const struct {
    std::string book_name;
    std::optional<Card> card;
    std::string name, subtitle;
  } cases[] = {
      {"Анна", Card{a, "anna", "Анна К.", "", false, "", 0}, "Анна", "@anna · " + spaced},
      {"  ", Card{a, "anna", "Анна К.", "", false, "", 0}, "Анна К.", "@anna · " + spaced},
      {"", Card{a, "anna", "", "", false, "", 0}, "@anna", "@anna · " + spaced},
      {"", Card{a, "", "Анна К.", "", false, "", 0}, "Анна К.", spaced},
      {"", Card{a, "", "", "", false, "", 0}, spaced, "профиль не заполнен"},
      {"", std::nullopt, spaced, "профиль не заполнен"},
      {"Анна", std::nullopt, "Анна", spaced},
      // Added by its ID, with the ID for a name: the profile names it.
      {spaced, Card{a, "anna", "Анна К.", "", false, "", 0}, "Анна К.", "@anna · " + spaced},
      {std::to_string(a), std::nullopt, spaced, "профиль не заполнен"},
  };
  for (const auto& c : cases) {
    const std::vector<zavc::messenger::lists::BookItem> book{{id_text(12345670), c.book_name, 0, 0}};
    // Counts card lookups, to show that the card is asked for only when the book gives no usable
    // name.
    int asked = 0;
    const CardOf card_of = [&](std::uint32_t id) {
      ++asked;
      return id == a ? c.card : std::nullopt;
    };
    const std::string name = person_name(a, k_own, book, card_of);
    EXPECT_EQ(name, c.name) << c.book_name;
    EXPECT_EQ(peer_subtitle(c.card ? c.card->nick : "", name, spaced), c.subtitle) << c.book_name;
    // Asking for the own name must not look up a card either: the count is checked after this
    // call.
    EXPECT_EQ(person_name(k_own, k_own, book, card_of), "Вы");
    // A name from the book needs no card.
    EXPECT_EQ(asked, c.name == c.book_name ? 0 : 1) << c.book_name;
  }
  // With the own ID not known yet, even this device is named like anyone else. The empty book and
  // the empty card function leave the spaced ID.
  EXPECT_EQ(person_name(k_own, std::nullopt, {}, {}), zavc::messenger::profiles::format_id(k_own));
}

TEST(MessengerLogic, TheOwnCardAndTheUnreadCount) {
  // The nick stands in for a missing name, and its letter is taken from after the "@". With
  // neither, the name stays empty, the letter is "?" and the hue 2. Without an own ID the hue is
  // 0.
  const struct {
    std::string name, nick;
    std::optional<std::uint32_t> own;
    OwnCardText want;
  } cases[] = {
      {"Анна", "anna", k_own, {"Анна", "А", avatar_hue(k_own)}},
      {"", "anna", k_own, {"@anna", "A", avatar_hue(k_own)}},
      {"", "", k_own, {"", "?", 2}},
      {"Анна", "", std::nullopt, {"Анна", "А", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(own_card_text(c.name, c.nick, c.own), c.want) << c.name << c.nick;

  std::vector<Chat> chats(3);
  chats[0].unread = 2;
  chats[2].unread = 5;
  // The chat in between has no unread messages and adds nothing.
  EXPECT_EQ(unread_total(chats), 7);
  chats[1].unread = 0xFFFFFFFF;
  chats[2].unread = 0xFFFFFFFF;
  // The true sum is 8,589,934,592, which would wrap to 0 in 32 bits. It has to be added up in a
  // wider type and then held at the largest int.
  EXPECT_EQ(unread_total(chats), 2'147'483'647);
  EXPECT_EQ(unread_total({}), 0);
}

// What a refresh of the open chat learns from its rows: whether own
// messages wait for a lost server, and whether the end is new.
TEST(MessengerLogic, TheOpenChatsRowsSayWhatWaitsAndWhatIsNew) {
  auto row = [](std::string id, bool outgoing, int status, bool system = false) {
    MessageItem r;
    r.id = QString::fromStdString(id);
    r.outgoing = outgoing;
    r.status = status;
    r.system = system;
    return r;
  };
  // Waiting takes all of these together: an own message, no system line, status 0 and no server. A
  // failed message, status 4, doesn't count, but it doesn't hide a queued one after it.
  const struct {
    std::vector<MessageItem> rows;
    bool online, waiting;
  } waits[] = {
      {{row("1", true, 0)}, false, true},
      {{row("1", true, 0)}, true, false},
      {{row("1", true, 1), row("2", false, 0)}, false, false},  // theirs are never "waiting"
      {{row("1", true, 0, true)}, false, false},                // nor a note
      {{row("1", true, 4), row("2", true, 0)}, false, true},
      {{}, false, false},
  };
  for (std::size_t i = 0; i < std::size(waits); ++i)
    EXPECT_EQ(waiting_for_server(waits[i].rows, waits[i].online), waits[i].waiting) << i;

  // What counts is whether the last row was shown before, not how many rows there are. A full list
  // that drops "1" and gains "3" keeps its length and still has a new end, while a shorter list
  // ends in a row already seen.
  const std::vector<MessageItem> shown{row("1", false, 0), row("2", false, 0)};
  EXPECT_FALSE(new_last_row(shown, shown));
  EXPECT_TRUE(new_last_row(shown, {row("2", false, 0), row("3", false, 0)}));  // one in, one out
  EXPECT_FALSE(new_last_row(shown, {row("1", false, 0)}));                     // the last went
  EXPECT_FALSE(new_last_row(shown, {}));
  EXPECT_TRUE(new_last_row({}, {row("1", false, 0)}));

  // Whom the open chat names: its members, then those its notes name, once.
  const std::uint32_t a = std::stoul(id_text(12345670)), b = std::stoul(id_text(12345671));
  Chat g = group({k_own, a});
  g.messages = {msg(0, 1, "{" + std::to_string(b) + "} и {" + std::to_string(a) + "} в группе", true)};
  EXPECT_EQ(chat_people(g), (std::vector<std::uint32_t>{k_own, a, b}));
  // A group has no single peer, and a direct chat has one only once its member list names it.
  EXPECT_TRUE(without_peer(g));
  Chat direct;
  direct.id = "p:" + std::to_string(a);
  EXPECT_TRUE(without_peer(direct));
  direct.members = {a};
  EXPECT_FALSE(without_peer(direct));
}

TEST(MessengerLogic, PresenceWatchesTheBookTheChatsAndTheRecentComputers) {
  const std::uint32_t a = std::stoul(id_text(12345670));
  const std::uint32_t b = std::stoul(id_text(12345671));
  const std::uint32_t r = std::stoul(id_text(12345673));
  const std::string own = std::to_string(k_own);
  const std::vector<zavc::messenger::lists::BookItem> book{{id_text(12345671), "Борис", 0, 0}, {own, "я", 0, 0}};
  // An entry counts when it carries a device ID, even if the target is an address. The last one
  // has only the address and is left out.
  const std::vector<zavc::messenger::lists::RecentEntry> recent{
      {"10.0.0.5", id_text(12345673), "по IP", 0},  // an address that answered as a device
      {id_text(12345671), "", "через сервер", 0},
      {own, own, "через сервер", 0},
      {"10.0.0.6", "10.0.0.6", "по IP", 0}};
  const auto got = presence_lists(book, recent, {group({k_own, a})}, k_own, 1);
  // Only people in the book are allowed; the watch list adds chat members and then recent devices.
  // The own ID is in neither, and b appears once although two sources name it.
  EXPECT_EQ(got.allowed, std::vector<std::uint32_t>{b});
  EXPECT_EQ(got.watch, (std::vector<std::uint32_t>{b, a, r}));
  // Stored values 0 to 2 are sent as they are; 3 lies outside that range and is sent as 0.
  for (const auto& [stored, sent] :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {1, 1}, {2, 2}, {3, 0}})
    EXPECT_EQ(presence_lists({}, {}, {}, k_own, stored).visibility, sent) << stored;
}

TEST(MessengerLogic, PeopleSearchAsksTheServerForNicksAndIds) {
  const std::string id = zavc::messenger::profiles::format_id(k_own);
  // A nick needs three characters after the "@", counted as letters and not bytes. Blanks around
  // the text are trimmed, but an ID keeps the spaces inside it. An ID with a wrong check digit is
  // not sent, and neither are names or addresses.
  const struct {
    std::string field;
    std::optional<std::string> query;
  } cases[] = {
      {"@ab", std::nullopt},
      {"@abc", "@abc"},
      {"  @abc  ", "@abc"},
      {"@аня", "@аня"},  // three letters, six bytes
      {"@", std::nullopt},
      {id, id},
      {" " + std::to_string(k_own) + " ", std::to_string(k_own)},
      {"482 913 054", std::nullopt},  // fails the check digit
      {"Анна", std::nullopt},
      {"10.0.0.5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(people_query(c.field), c.query) << c.field;
}

TEST(MessengerLogic, DirectoryRowsLeaveOutTheBook) {
  auto profile = [](std::uint32_t id, std::string nick, std::string name, std::string bio = "") {
    proto::Profile p;
    p.set_device_id(id);
    p.set_nick(std::move(nick));
    p.set_name(std::move(name));
    p.set_bio(std::move(bio));
    return p;
  };
  const std::uint32_t known = std::stoul(id_text(12345670));
  const std::uint32_t a = std::stoul(id_text(12345671)), b = std::stoul(id_text(12345672)),
                      c = std::stoul(id_text(12345673));
  // Has neither nick nor name, so its row has to fall back to the spaced ID and the line about an
  // empty profile.
  auto staff = profile(c, "", "");
  staff.set_staff(true);
  const std::vector<proto::Profile> found{profile(b, "anna", "Анна", "строка\nдве"), profile(known, "x", "Знакомый"),
                                          profile(a, "boris", ""), staff};
  const std::vector<zavc::messenger::lists::BookItem> book{{id_text(12345670), "Знакомый", 0, 0}};
  const auto rows = directory_rows(found, book);
  // The one already in the book is gone; the others keep the order in which they were found.
  ASSERT_EQ(rows.size(), 3U);
  const auto fid = [](std::uint32_t id) { return QString::fromStdString(zavc::messenger::profiles::format_id(id)); };
  EXPECT_EQ(rows[0].name, "Анна");
  EXPECT_EQ(rows[0].subtitle, "@anna · " + fid(b));
  // The line break in the profile becomes a space, so the text stays on one line.
  EXPECT_EQ(rows[0].about, "строка две");
  EXPECT_EQ(rows[0].initial, "А");
  EXPECT_EQ(rows[0].target, fid(b));
  EXPECT_EQ(rows[0].color_key, avatar_hue(b));
  EXPECT_EQ(rows[1].name, "@boris");
  EXPECT_EQ(rows[1].initial, "B");
  EXPECT_EQ(rows[2].name, fid(c));
  EXPECT_EQ(rows[2].subtitle, "профиль не заполнен");
  EXPECT_TRUE(rows[2].staff);
  EXPECT_FALSE(rows[0].in_contacts);
}

TEST(MessengerLogic, IncomingNotices) {
  Chat g = group({k_own, 1});
  Chat req;
  req.id = "p:1";
  req.members = {1};
  req.request = true;
  const std::string long_text(500, 'x');
  // A group puts its title on top and the author before the text; without a chat record the sender
  // makes the title. A request hides the message text behind a fixed sentence. Long texts are cut
  // at 200 characters. A true fourth field gives no notice at all, and a true fifth leaves any
  // sender out of the title.
  struct Case {
    NoticeInput in;
    std::optional<Notice> want;
  } cases[] = {
      {{&g, "Анна", "привет", false}, Notice{"Zavlink · Группа", "Анна: привет"}},
      {{nullptr, "Анна", "привет", false}, Notice{"Zavlink · Анна", "привет"}},
      {{&req, "#1", "привет", false}, Notice{"Zavlink · #1", "Новый запрос на переписку"}},
      {{nullptr, "Анна", long_text, false}, Notice{"Zavlink · Анна", std::string(200, 'x')}},
      {{&g, "Анна", "привет", true}, std::nullopt},
      {{nullptr, "#0", "Сообщения от незнакомых не дошли: сервер не принял 3 (ящик был полон).", false, true},
       Notice{"Zavlink", "Сообщения от незнакомых не дошли: сервер не принял 3 (ящик был полон)."}},
  };
  for (const auto& c : cases) EXPECT_EQ(incoming_notice(c.in), c.want) << c.in.text.substr(0, 10);
}

TEST(MessengerAvatars, TheCacheKeepsTheRecentlyUsedAndFollowsTheSource) {
  AvatarCache cache(3);
  QImage red(4, 4, QImage::Format_RGBA8888);
  red.fill(Qt::red);
  for (std::uint32_t id = 1; id <= 3; ++id) cache.put(id, "a", red);
  ASSERT_TRUE(cache.get(1, "a"));  // 1 is used again: 2 is now the oldest
  // The cache is full, so this evicts 2 and not 1, which the lookup above made recent again.
  cache.put(4, "a", red);
  EXPECT_EQ(cache.size(), 3U);
  EXPECT_FALSE(cache.get(2, "a"));
  EXPECT_TRUE(cache.get(1, "a"));
  // A changed picture is a miss; its new source replaces the entry.
  EXPECT_FALSE(cache.get(3, "b"));
  cache.put(3, "b", red);
  EXPECT_EQ(cache.size(), 3U);
  // The replacement took the place of the old picture of 3, so the count stayed at three.
  EXPECT_TRUE(cache.get(3, "b"));
  for (std::uint32_t id = 10; id < 10 + 300; ++id) cache.put(id, "x", red);
  EXPECT_EQ(cache.size(), 3U);
  AvatarCache full;
  // More entries than the default capacity holds, so the size settles at that limit.
  for (std::uint32_t id = 0; id < 1000; ++id) full.put(id, "x", red);
  EXPECT_EQ(full.size(), k_avatar_cache_size);
}

TEST(MessengerAvatars, OnlySmallPicturesAreDecoded) {
  zavc::test::TempDir dir;
  // The side length is part of the file name, so pictures of different sizes don't overwrite each
  // other.
  auto write_png = [&](int side) {
    QImage img(side, side, QImage::Format_RGBA8888);
    img.fill(Qt::blue);
    const auto path = dir.path() / ("a" + std::to_string(side) + ".png");
    EXPECT_TRUE(img.save(QString::fromStdString(path.string()), "PNG"));
    return path;
  };
  const QImage small = decode_avatar_file(write_png(128));
  ASSERT_FALSE(small.isNull());
  EXPECT_EQ(small.size(), QSize(128, 128));
  EXPECT_EQ(small.pixelColor(5, 5), QColor(Qt::blue));
  // Too large a picture gives a null image, the same result as a missing file, so a caller has one
  // case to handle.
  EXPECT_TRUE(decode_avatar_file(write_png(600)).isNull());
  EXPECT_TRUE(decode_avatar_file(dir.path() / "missing.jpg").isNull());

  // A card names its picture by hash: an older file under that name is not it yet.
  const auto file = write_png(64);
  const auto bytes = core::read_file(file);
  ASSERT_TRUE(bytes);
  // Given a hash, the picture is returned only if the SHA-256 of the file's bytes, as hex, matches
  // it.
  const auto named = decode_avatar_file(file, hex::encode(sign::crypto::sha256(*bytes)));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->size(), QSize(64, 64));
  // As long as a real hex digest but not this file's, so the readable picture is still refused.
  EXPECT_FALSE(decode_avatar_file(file, std::string(64, 'a')));
  EXPECT_FALSE(decode_avatar_file(dir.path() / "missing.jpg", std::string(64, 'a')));
}

}  // namespace
}  // namespace zavc::ui::messenger_ui
