/*
 * Checks the home page's text and mapping functions on plain values, with no window, event loop or
 * network. A device ID is built once with a real check digit, and its dashed and spaced forms are
 * cut from the same digits, so no expected form is typed by hand. The bigger tests are tables,
 * where a row gives the input and the exact text, and the loop labels a failure with the row's
 * data. Sessions are described through the kind that the purpose maps to, so an error in that
 * mapping also shows up in the rights table.
 */
#include <gtest/gtest.h>

#include "ui/main_window/connect_port.hpp"
#include "ui/main_window/home_logic.hpp"
#include "zavc/net/connect_target.hpp"
#include "zavc/net/pairing_viewer.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::ui::main_window {
namespace {

// A valid ID built from eight digits and their check digit.
std::string valid_id(std::uint32_t first_eight) {
  // Multiplying by ten frees the last place for the check digit. Eight digits give at most
  // 999999990 before it is added, which fits 32 bits. The first digit must not be zero: a shorter
  // number would shift the 3-3-3 groups the tests cut with substr.
  return std::to_string(first_eight * 10 + sign::device_id::damm_digit(first_eight));
}

// Spaces, dashes and bare digits all end in the dashed form, but only for a valid ID; other text
// is just trimmed.
TEST(DisplayId, SameFormForEveryTypingOfAnId) {
  const std::string id = valid_id(48291305);
  const std::string hyph = id.substr(0, 3) + "-" + id.substr(3, 3) + "-" + id.substr(6);
  EXPECT_EQ(display_id(id), hyph);
  EXPECT_EQ(display_id(" " + id.substr(0, 3) + " " + id.substr(3, 3) + " " + id.substr(6) + " "), hyph);
  EXPECT_EQ(display_id(hyph), hyph);
  // The middle group is 000 and the last starts with 0, so groups printed as plain numbers would
  // come out as 100-0-5x.
  const std::string low = valid_id(10000005);  // "100-000-05x": leading zeros kept in groups
  EXPECT_EQ(display_id(low), low.substr(0, 3) + "-" + low.substr(3, 3) + "-" + low.substr(6));
  std::string bad = id;
  // Changing only the check digit is enough to make the ID invalid, so it comes back without
  // dashes.
  bad.back() = bad.back() == '0' ? '1' : '0';
  EXPECT_EQ(display_id(" " + bad + " "), bad);
  EXPECT_EQ(display_id(" 10.0.0.1:7844 "), "10.0.0.1:7844");
  EXPECT_EQ(display_id(""), "");
}

TEST(SessionKind, ByPurpose) {
  using enum SessionMode;
  using P = ui::ConnectPurpose;
  EXPECT_EQ(session_kind(P::Control), (SessionKind{Screen, false}));
  EXPECT_EQ(session_kind(P::Watch), (SessionKind{ViewOnly, false}));
  EXPECT_EQ(session_kind(P::Call), (SessionKind{Call, true}));
  EXPECT_EQ(session_kind(P::Files), (SessionKind{Files, false}));
  // A purpose outside the enum falls back to the same kind as Control, and never to a call.
  EXPECT_EQ(session_kind(static_cast<P>(-1)), (SessionKind{Screen, false}));
  // The request carries the mode's value.
  EXPECT_EQ(static_cast<std::uint32_t>(Call), 4u);
  // Pinned as a number because renumbering the modes would change what a request asks for.
  EXPECT_EQ(static_cast<std::uint32_t>(Files), 3u);
}

// One method, three enums: the card's row, the settings' word and the
// connect flow's mode name the same way; a value outside the card's rows
// (QML may write any number) is Auto everywhere.
TEST(ConnectMethod, TheSameMethodInTheSettingsAndTheConnectFlow) {
  using M = ui::ConnectMethod;
  using S = main::ConnectMode;
  using F = net::pairing::ConnectMode;
  const struct {
    M method;
    S stored;
    F flow;
  } cases[] = {{M::Auto, S::Auto, F::Auto},
               {M::Lan, S::Lan, F::Lan},
               {M::Ip, S::DirectIp, F::DirectIp},
               {M::Fallback, S::Fallback, F::Fallback}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    EXPECT_EQ(stored_mode(c.method), c.stored);
    // With the line above this makes a round trip: a stored method must select the same row again
    // when it is read back.
    EXPECT_EQ(connect_method(c.stored), c.method);
    EXPECT_EQ(pairing_mode(c.method), c.flow);
  }
  EXPECT_EQ(stored_mode(static_cast<M>(4)), S::Auto);
  EXPECT_EQ(pairing_mode(static_cast<M>(4)), F::Auto);
  // The way back has the same fallback, so a stored value with no row of its own selects Auto.
  EXPECT_EQ(connect_method(static_cast<S>(9)), M::Auto);
}

TEST(RightsAndSuffix, Table) {
  // Each right is a separate bit, and a grant is their union. F here is the files right, not the
  // Files purpose.
  constexpr auto S = k_right_screen, C = k_right_control, B = k_right_clipboard, F = k_right_files;
  using enum ui::ConnectPurpose;
  struct Case {
    ui::ConnectPurpose purpose;
    // What was granted can overrule what was asked: Control with only the screen right reads as
    // view only, and so does Files when the screen right comes along. A call stays a call even
    // with a grant of 0.
    std::uint64_t granted;
    const char* rights;
    // The suffix brings its own leading separator, so it can be appended as it is, and is empty
    // when a Control session did get control.
    const char* suffix;
  } cases[] = {
      {Control, S | C | B | F, "управление, буфер обмена, файлы", ""},
      {Control, S | C, "управление", ""},
      {Control, S, "только просмотр", " · только просмотр"},
      {Watch, S, "только просмотр", " · только просмотр"},
      {Files, F, "только файлы", " · передача файлов"},
      {Files, S | F, "только просмотр", " · только просмотр: там версия до 0.9"},
      {Call, F, "звонок, файлы", " · звонок"},
      {Call, 0, "звонок", " · звонок"},
  };
  for (const auto& c : cases) {
    const SessionKind k = session_kind(c.purpose);
    EXPECT_EQ(rights_text(k, c.granted), c.rights) << static_cast<int>(c.purpose) << " " << c.granted;
    EXPECT_EQ(rights_suffix(k, c.granted), c.suffix) << static_cast<int>(c.purpose) << " " << c.granted;
  }
}

TEST(PeerAndSummary, Labels) {
  const std::string id = valid_id(48291305);
  auto parsed = net::target::parse(id);
  // Stops here on failure, since the result is dereferenced below.
  ASSERT_TRUE(parsed);
  const std::string hyph = id.substr(0, 3) + "-" + id.substr(3, 3) + "-" + id.substr(6);
  EXPECT_EQ(peer_label(*parsed, std::nullopt), hyph);
  EXPECT_EQ(peer_label(net::target::Address{"10.0.0.1:7844"}, std::nullopt), "10.0.0.1:7844");
  // A key target gets a general label, so the key itself is not shown.
  EXPECT_EQ(peer_label(net::target::Key32{}, std::nullopt), "по коду");
  // A known device ID wins over the address that was typed.
  EXPECT_EQ(peer_label(net::target::Address{"10.0.0.1"}, std::stoul(id)), hyph);
  // The card names the peer with spaces, after the book's name when it has one.
  const std::string spaced = id.substr(0, 3) + " " + id.substr(3, 3) + " " + id.substr(6);
  // The name is trimmed and put before the peer. A name that equals the spaced ID is not repeated,
  // and an address keeps its form, as only IDs are regrouped.
  struct Case {
    std::string label, name, shown;
  } cases[] = {
      {hyph, "", spaced},         {hyph, "  Ира ", "Ира · " + spaced},
      {hyph, spaced, spaced},     {"10.0.0.1:7844", "Офис", "Офис · 10.0.0.1:7844"},
      {"по коду", "", "по коду"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_peer(c.label, c.name), c.shown) << c.label << " " << c.name;
  // A separator is added between peer and route only; the suffix already has one.
  EXPECT_EQ(session_summary("Ира · " + spaced, "через сервер", " · звонок"),
            "Ира · " + spaced + " · через сервер · звонок");
  EXPECT_EQ(route_label(proto::DISCOVERY_MODE_DIRECT_IP), "по IP");
  EXPECT_EQ(route_label(proto::DISCOVERY_MODE_UNSPECIFIED), "—");
}

TEST(RecentRows, OnePerComputerNamedFromTheBook) {
  const std::string id = valid_id(48291305);
  const std::string hyph = id.substr(0, 3) + "-" + id.substr(3, 3) + "-" + id.substr(6);
  const std::string spaced = id.substr(0, 3) + " " + id.substr(3, 3) + " " + id.substr(6);
  // The first field is what was typed, the second names the computer that answered. The first two
  // entries differ in typing but share the second field, so they make one row, and the earlier
  // entry supplies its target, route and time.
  std::vector<messenger::lists::RecentEntry> entries = {
      {id, hyph, "через сервер", 1000},
      {hyph, hyph, "по IP", 900},  // the same computer typed otherwise
      {"10.0.0.5:7844", "10.0.0.5:7844", "по IP", 0},
  };
  // The book holds the dashed form while the entry was typed as bare digits; they must still
  // match.
  std::vector<messenger::lists::BookItem> book = {{hyph, "  @мама ", 1, 1}};
  // Now is 300 seconds after the first entry's time, which gives the "5 мин назад" below.
  const auto rows = recent_rows(entries, book, 1000 + 300);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "@мама");
  // The initial skips the @ and is upper-cased. The letter is Cyrillic, two bytes in UTF-8, so
  // taking the first byte would break it.
  EXPECT_EQ(rows[0].initial, "М");
  EXPECT_EQ(rows[0].target_label, spaced);
  EXPECT_EQ(rows[0].target, id);
  EXPECT_EQ(rows[0].last_connection_text, "через сервер · 5 мин назад");
  EXPECT_EQ(rows[1].name, "10.0.0.5:7844");
  EXPECT_EQ(rows[1].initial, "1");
  // Empty because the name already shows the target.
  EXPECT_EQ(rows[1].target_label, "");
  // A time of 0 means no known time, so no age follows the route.
  EXPECT_EQ(rows[1].last_connection_text, "по IP");
  EXPECT_FALSE(rows[1].online);
}

TEST(RecentRows, ComputersNamedByAnIdShowTheirPresence) {
  const std::string online = valid_id(48291305);
  const std::string away = valid_id(11122233);
  const std::string unknown = valid_id(55566677);
  std::vector<messenger::lists::RecentEntry> entries = {
      {online, online, "через сервер", 1000},
      {"10.0.0.5:7844", away, "по IP", 0},  // typed as an address, answered by a device ID
      {unknown, unknown, "через сервер", 0},
      {"10.0.0.9", "10.0.0.9", "по IP", 0},
  };
  // Keeps the order and number of lookups, which the last check compares.
  std::vector<std::uint32_t> asked;
  const auto rows = recent_rows(entries, {}, 1300, [&](std::uint32_t id) -> PeerPresence {
    asked.push_back(id);
    if (id == std::stoul(online)) return {"в сети", true};
    if (id == std::stoul(away)) return {"был(а) 5 мин назад", false};
    // Claims to be online without a text, to show that an empty text forces the row offline.
    return {"", true};  // nothing known: no line, never online
  });
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::pair<std::string, bool>> want = {
      {"в сети", true}, {"был(а) 5 мин назад", false}, {"", false}, {"", false}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].presence_text, want[i].first) << i;
    EXPECT_EQ(rows[i].online, want[i].second) << i;
  }
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(std::stoul(online)),
                                               static_cast<std::uint32_t>(std::stoul(away)),
                                               static_cast<std::uint32_t>(std::stoul(unknown))}));
}

TEST(SessionEnd, Table) {
  using U = SessionEndUpdate;
  // The first result is true for 0 and false for 1. The text passes through unchanged unless the
  // last argument is true, which drops it whatever it says.
  EXPECT_EQ(session_end_update(0, std::nullopt, false), (U{true, std::nullopt}));
  EXPECT_EQ(session_end_update(1, std::string("Сеанс завершён"), false), (U{false, "Сеанс завершён"}));
  EXPECT_EQ(session_end_update(0, std::string("Звонок завершён"), true), (U{true, std::nullopt}));
  EXPECT_EQ(session_end_update(0, std::string("Отклонено на том компьютере."), true), (U{true, std::nullopt}));
  EXPECT_EQ(session_end_update(0, std::string("Звонок завершён"), false), (U{true, "Звонок завершён"}));
}

// A call the person at the host declined says so in the call's words; a
// screen session keeps the pairing's text, and so does a host that takes no
// requests from this device.
TEST(AccessFailed, ADeclinedCallIsNamedAsACall) {
  using net::pairing::HostAnswer;
  // Both errors carry the same code and differ only in text, so the code alone can't tell a
  // declined request from a blocked device.
  const Error declined(HostAnswer::Refused, "на хосте отклонили запрос");
  const Error blocked(HostAnswer::Refused, "хост не принимает запросы от этого устройства");
  struct Case {
    Error error;
    bool call;
    const char* text;
  };
  // Only a call with both the Refused code and the declined text is reworded. Added context must
  // not hide the match, and the last row has the same words without the code, so its text stays.
  for (const Case& c :
       {Case{declined, true, "звонок отклонён"}, Case{declined.context("через сервер"), true, "звонок отклонён"},
        Case{declined, false, "на хосте отклонили запрос"},
        Case{blocked, true, "хост не принимает запросы от этого устройства"},
        Case{Error(HostAnswer::Unanswered, "на хосте не ответили"), true, "на хосте не ответили"},
        Case{Error("на хосте отклонили запрос"), true, "на хосте отклонили запрос"}}) {
    EXPECT_EQ(access_failed_text(c.error, c.call), c.text) << c.error.full() << " call " << c.call;
  }
}

}  // namespace
}  // namespace zavc::ui::main_window
