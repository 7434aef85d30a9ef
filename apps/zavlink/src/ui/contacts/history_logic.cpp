#include "ui/contacts/history_logic.hpp"

#include <QString>
#include <algorithm>
#include <climits>
#include <map>

#include "ui/contacts/contacts_logic.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/text.hpp"
#include "zavc/messenger/time_text.hpp"
#include "zavc/sign/device_id.hpp"

namespace zavc::ui::contacts {

namespace lists = messenger::lists;

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Digits alone of an ID form ("482-913-053" → "482913053").
std::string compact(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '-' && c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

int count_of(std::size_t n) { return n > static_cast<std::size_t>(INT_MAX) ? 0 : static_cast<int>(n); }

bool is_device_id(std::string_view text) { return sign::device_id::parse(text::trim(text)).has_value(); }

// A title's target label and the peer's name: "ID · name" as the history
// writes it; a title written name first ("name · 482-913-053") reads the same.
std::pair<std::string_view, std::string_view> split_title(std::string_view title) {
  constexpr std::string_view separator = " · ";
  const auto dot = title.find(separator);
  if (dot == std::string_view::npos) return {title, {}};
  std::string_view label = title.substr(0, dot);
  std::string_view name = title.substr(dot + separator.size());
  if (!is_device_id(label) && is_device_id(name)) std::swap(label, name);
  return {label, name};
}

}  // namespace

std::string duration_text(std::uint64_t s) {
  if (s < 60) return std::to_string(s) + " с";
  if (s < 3600) return std::to_string(s / 60) + " мин";
  const std::uint64_t minutes = (s % 3600) / 60;
  return std::to_string(s / 3600) + " ч " + (minutes < 10 ? "0" : "") + std::to_string(minutes) + " мин";
}

std::string route_text(std::string_view route) {
  const std::string_view r = text::trim(route);
  if (r.empty()) return "—";
  if (r == "в локальной сети") return "Локальная сеть";
  QString t = qtext(r);
  // The first character in its upper case, by the Unicode rules.
  const qsizetype first = t.at(0).isHighSurrogate() && t.size() > 1 ? 2 : 1;
  return (t.left(first).toUpper() + t.mid(first)).toStdString();
}

bool route_direct(std::string_view route) {
  const std::string r = text::to_lower(route);
  return contains(r, "напрям") || contains(r, "локальн") || contains(r, "по ip");
}

HistoryPage history_page(const std::vector<lists::HistoryEntry>& entries, const std::vector<lists::BookItem>& book,
                         const std::vector<account::trust::TrustedDevice>& trusted, HistoryFilter filter,
                         std::string_view search, std::uint64_t now_s) {
  HistoryPage page;
  page.total = count_of(entries.size());
  const auto in = std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.incoming; });
  page.incoming = count_of(static_cast<std::size_t>(in));
  page.outgoing = count_of(entries.size() - static_cast<std::size_t>(in));

  const std::string query = text::to_lower(text::trim(search));
  const std::string compact_query = compact(query);
  const bool digit_query = !compact_query.empty() && std::all_of(compact_query.begin(), compact_query.end(),
                                                                 [](char c) { return c >= '0' && c <= '9'; });
  // Keys count the sessions of one second and peer before the filter, so a
  // row keeps its key whatever is shown.
  std::map<std::pair<std::uint64_t, std::string>, int> seen;
  for (const auto& e : entries) {
    const int repeat = seen[{e.at, e.peer}]++;
    if (filter == HistoryFilter::Incoming && !e.incoming) continue;
    if (filter == HistoryFilter::Outgoing && e.incoming) continue;
    const std::string id_form = lists::normalize_target(e.peer);
    const auto [label, name_part] = split_title(e.name);
    const auto match = std::find_if(book.begin(), book.end(),
                                    [&](const auto& b) { return lists::normalize_target(b.target) == id_form; });
    HistoryRowData row;
    row.in_contacts = match != book.end();
    // IDs as every window writes them: "482 913 053".
    const QString shown_label = qtext(account::forms::normalize_target(label));
    if (row.in_contacts && !text::trim(match->name).empty()) {
      row.peer_name = qtext(text::trim(match->name));
      row.peer_id = shown_label;
    } else if (!text::trim(name_part).empty()) {
      row.peer_name = qtext(text::trim(name_part));
      row.peer_id = shown_label;
    } else {
      row.peer_name = shown_label;
    }
    // A named peer reached by its ID shows that ID beside the name, once.
    if (row.peer_id.isEmpty() && is_device_id(e.peer)) row.peer_id = qtext(account::forms::normalize_target(e.peer));
    if (row.peer_id == row.peer_name) row.peer_id.clear();
    if (!query.empty()) {
      const bool by_name = contains(text::to_lower(row.peer_name.toStdString()), query);
      if (!by_name && !(digit_query && contains(compact(id_form), compact_query))) continue;
    }
    row.route = qtext(route_text(e.route));
    row.direct = route_direct(e.route);
    row.had_call = contains(e.rights, "звонок");
    row.had_clipboard = contains(e.rights, "буфер");
    row.had_files = contains(e.rights, "файлы");
    row.had_control = contains(e.rights, "управление");
    row.had_screen = !contains(e.rights, "звонок") && !contains(e.rights, "только файлы");
    row.duration = qtext(duration_text(e.duration));
    row.when = qtext(messenger::time_text::ago(e.at, now_s));
    row.target = qtext(e.peer);
    row.key = QString::number(e.at) + QLatin1Char('\t') + row.target + QLatin1Char('\t') + QString::number(repeat);
    row.incoming = e.incoming;
    const bool is_id = sign::device_id::parse(text::trim(e.peer)).has_value();
    row.can_act = is_id || !e.incoming;
    row.peer_trusted = is_id && std::any_of(trusted.begin(), trusted.end(), [&](const auto& d) {
                         return !d.id_text.empty() && lists::normalize_target(d.id_text) == id_form;
                       });
    page.rows.push_back(std::move(row));
  }
  return page;
}

}  // namespace zavc::ui::contacts
