// The session history's rows: routes, durations, the title's split, the
// search, the filter against the counters, who can be acted on.
#include <gtest/gtest.h>

#include "ui/contacts/history_logic.hpp"

namespace zavc::ui::contacts {
namespace {

using messenger::lists::BookItem;
using messenger::lists::HistoryEntry;

TEST(HistoryLogic, RoutesAndDurations) {
  struct Route {
    const char* in;
    const char* shown;
    bool direct;
  };
  for (const Route& r :
       {Route{"в локальной сети", "Локальная сеть", true}, Route{"через сервер", "Через сервер", false},
        Route{"", "—", false}, Route{"  ", "—", false}, Route{"напрямую", "Напрямую", true},
        Route{"по IP", "По IP", true}, Route{"ёлка", "Ёлка", false}}) {
    EXPECT_EQ(route_text(r.in), r.shown) << r.in;
    EXPECT_EQ(route_direct(r.in), r.direct) << r.in;
  }
  struct Duration {
    std::uint64_t s;
    const char* text;
  };
  for (const Duration& d :
       {Duration{0, "0 с"}, Duration{59, "59 с"}, Duration{60, "1 мин"}, Duration{3599, "59 мин"},
        Duration{3600, "1 ч 00 мин"}, Duration{3900, "1 ч 05 мин"}, Duration{90000, "25 ч 00 мин"}}) {
    EXPECT_EQ(duration_text(d.s), d.text) << d.s;
  }
}

TEST(HistoryLogic, RowsNamesAndActions) {
  const std::vector<HistoryEntry> entries = {
      {"482913053", "482 913 053 · Офис", "через сервер", "управление, файлы", 100, 30, true},
      {"482913053", "482 913 053 · Офис", "напрямую", "звонок", 90, 4000, false},
      {"10.0.0.5:7844", " 10.0.0.5:7844 ", "по IP", "только файлы", 80, 5, true},
      {"10.0.0.5:7844", "10.0.0.5:7844", "по IP", "", 70, 5, false},
  };
  account::trust::TrustedDevice device;
  device.id_text = "482-913-053";
  auto page = history_page(entries, {}, {device}, HistoryFilter::All, "", 200);
  ASSERT_EQ(page.rows.size(), 4u);
  const HistoryRowData& first = page.rows[0];
  EXPECT_EQ(first.peer_name, "Офис");
  EXPECT_EQ(first.peer_id, "482 913 053");
  EXPECT_EQ(first.target, "482913053") << "actions take the recorded target";
  EXPECT_EQ(first.route, "Через сервер");
  EXPECT_EQ(first.duration, "30 с");
  EXPECT_TRUE(first.incoming);
  EXPECT_TRUE(first.can_act);
  EXPECT_TRUE(first.peer_trusted);
  EXPECT_FALSE(first.in_contacts);
  EXPECT_TRUE(first.had_control && first.had_files && first.had_screen);
  EXPECT_FALSE(first.had_call || first.had_clipboard);
  EXPECT_TRUE(page.rows[1].had_call);
  EXPECT_FALSE(page.rows[1].had_screen) << "a call shows no screen";
  EXPECT_EQ(page.rows[1].duration, "1 ч 06 мин");

  // An incoming address: nothing to act on, never trusted; "только файлы".
  const HistoryRowData& address = page.rows[2];
  EXPECT_EQ(address.peer_name, "10.0.0.5:7844");
  EXPECT_EQ(address.peer_id, "");
  EXPECT_FALSE(address.can_act);
  EXPECT_FALSE(address.peer_trusted);
  EXPECT_TRUE(address.had_files);
  EXPECT_FALSE(address.had_screen);
  EXPECT_TRUE(page.rows[3].can_act) << "an outgoing one can be reached again";

  // A named book entry for the ID names the row; a nameless one only marks it.
  page = history_page(entries, {{"482 913 053", "Мама", 1, 1}, {"10.0.0.5:7844", "", 1, 1}}, {}, HistoryFilter::All, "",
                      200);
  EXPECT_EQ(page.rows[0].peer_name, "Мама");
  EXPECT_EQ(page.rows[0].peer_id, "482 913 053");
  EXPECT_TRUE(page.rows[0].in_contacts);
  EXPECT_FALSE(page.rows[0].peer_trusted);
  EXPECT_EQ(page.rows[2].peer_name, "10.0.0.5:7844");
  EXPECT_TRUE(page.rows[2].in_contacts);
}

// Whatever order a title has, a row names the peer once and shows its ID
// beside the name, with spaces.
TEST(HistoryLogic, ANameOnceAndTheIdBesideIt) {
  const std::vector<BookItem> book{{"482-913-053", "Мама", 1, 1}};
  struct Case {
    const char* what;
    const char* target;
    const char* title;
    const char* name;
    const char* id;
  } cases[] = {
      {"name first, in the book", "482913053", "Мама · 482-913-053", "Мама", "482 913 053"},
      {"ID first, in the book", "482913053", "482-913-053 · Мама", "Мама", "482 913 053"},
      {"the ID alone, in the book", "482 913 053", "482-913-053", "Мама", "482 913 053"},
      {"name first, not in the book", "205418937", "Офис · 205-418-937", "Офис", "205 418 937"},
      {"the ID alone, not in the book", "205418937", "205-418-937", "205 418 937", ""},
      {"a name alone for an ID", "205418937", "Офис", "Офис", "205 418 937"},
      {"an address and its name", "10.0.0.5:7844", "10.0.0.5:7844 · Склад", "Склад", "10.0.0.5:7844"},
  };
  for (const auto& c : cases) {
    const auto page =
        history_page({{c.target, c.title, "напрямую", "", 100, 1, false}}, book, {}, HistoryFilter::All, "", 200);
    ASSERT_EQ(page.rows.size(), 1u) << c.what;
    EXPECT_EQ(page.rows[0].peer_name, c.name) << c.what;
    EXPECT_EQ(page.rows[0].peer_id, c.id) << c.what;
  }
}

TEST(HistoryLogic, FiltersAndSearchLeaveTheCounters) {
  const std::vector<HistoryEntry> entries = {
      {"482913053", "482 913 053 · Офис-2", "", "", 100, 1, true},
      {"10.0.0.5:7844", "Склад", "", "", 90, 1, false},
      {"10.0.0.6:7844", "Дача", "", "", 80, 1, false},
  };
  struct Case {
    HistoryFilter filter;
    const char* search;
    std::size_t rows;
  };
  for (const Case& c :
       {Case{HistoryFilter::All, "", 3}, Case{HistoryFilter::Incoming, "", 1}, Case{HistoryFilter::Outgoing, "", 2},
        Case{HistoryFilter::All, "офис", 1}, Case{HistoryFilter::All, "СКЛАД", 1},
        Case{HistoryFilter::All, "913 053", 1}, Case{HistoryFilter::All, "482913", 1}, Case{HistoryFilter::All, "-", 1},
        Case{HistoryFilter::All, "7844", 2}, Case{HistoryFilter::All, "999", 0},
        Case{HistoryFilter::Outgoing, "офис", 0}}) {
    const auto page = history_page(entries, {}, {}, c.filter, c.search, 200);
    EXPECT_EQ(page.rows.size(), c.rows) << static_cast<int>(c.filter) << " '" << c.search << "'";
    EXPECT_EQ(page.total, 3);
    EXPECT_EQ(page.incoming, 1);
    EXPECT_EQ(page.outgoing, 2);
  }
}

TEST(HistoryLogic, RowKeysAreUniqueAndKeptUnderTheFilter) {
  // Two sessions with one peer in one second, and a newer one on top.
  const std::vector<HistoryEntry> entries = {
      {"10.0.0.5:7844", "Склад", "", "", 120, 1, false},
      {"482913053", "Офис", "", "", 100, 1, true},
      {"482913053", "Офис", "", "", 100, 1, false},
  };
  const auto all = history_page(entries, {}, {}, HistoryFilter::All, "", 200);
  ASSERT_EQ(all.rows.size(), 3u);
  EXPECT_NE(all.rows[1].key, all.rows[2].key);
  const auto outgoing = history_page(entries, {}, {}, HistoryFilter::Outgoing, "", 200);
  ASSERT_EQ(outgoing.rows.size(), 2u);
  EXPECT_EQ(outgoing.rows[1].key, all.rows[2].key) << "the filter does not renumber";
  const auto older = history_page({entries[1], entries[2]}, {}, {}, HistoryFilter::All, "", 200);
  EXPECT_EQ(older.rows[0].key, all.rows[1].key) << "a new session on top leaves the others' keys";
}

}  // namespace
}  // namespace zavc::ui::contacts
