// The session-history page's rules without Qt widgets: the rows and
// counters from history.txt, the book and the trusted list; the duration
// and route texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/account/trust.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/ui/contact_rows.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui::contacts {

struct HistoryPage {
  std::vector<HistoryRowData> rows;
  int total = 0;
  int incoming = 0;
  int outgoing = 0;
};

HistoryPage history_page(const std::vector<messenger::lists::HistoryEntry>& entries,
                         const std::vector<messenger::lists::BookItem>& book,
                         const std::vector<account::trust::TrustedDevice>& trusted, HistoryFilter filter,
                         std::string_view search, std::uint64_t now_s);

// "59 с", "59 мин", "1 ч 05 мин".
std::string duration_text(std::uint64_t seconds);
// The route as the row shows it and whether it went without the server.
std::string route_text(std::string_view route);
bool route_direct(std::string_view route);

}  // namespace zavc::ui::contacts
