/*
 * Works out what the history page shows around its rows: the row count, which optional columns
 * fit, and the text for an empty list. Free functions hold the rules, and the facade reruns them
 * in one slot whenever the total, filter, search text, width or set of rows changes. Everything is
 * recomputed at once, so the order in which those inputs arrive does not matter.
 */
#include "zavc/ui/history_page.hpp"

#include <algorithm>

namespace zavc::ui {

// The order of the checks decides: no sessions at all wins over filter and search, and a filter's
// own text needs an empty search. With total 5, Outgoing and a typed search, the last line
// answers.
QString history_empty_text(int total, states::HistoryFilter filter, const QString& search) {
  if (total == 0) return QStringLiteral("Здесь появятся сеансы: кто подключался к вам и куда подключались вы.");
  if (filter == states::HistoryFilter::Outgoing && search.isEmpty())
    return QStringLiteral("Вы ещё не подключались к другим компьютерам отсюда.");
  if (filter == states::HistoryFilter::Incoming && search.isEmpty())
    return QStringLiteral("К этому компьютеру ещё никто не подключался.");
  return QStringLiteral("Ничего не найдено.");
}

// At a width of 760 the connection column shows (760 >= 700) while the rights column stays hidden
// (760 < 820).
bool history_connection_column(qreal available_width) { return std::min<qreal>(available_width, 1120) >= 700; }
bool history_rights_column(qreal available_width) { return std::min<qreal>(available_width, 1120) >= 820; }

HistoryPageFacade::HistoryPageFacade(QObject* parent) : QObject(parent) {
  for (auto signal :
       {&HistoryPageFacade::history_total_changed, &HistoryPageFacade::history_filter_updated,
        &HistoryPageFacade::history_search_text_changed, &HistoryPageFacade::history_available_width_changed}) {
    connect(this, signal, this, &HistoryPageFacade::update_parts);
  }
  // A change inside an existing row is not followed, since only the number of rows is used.
  connect(rows_, &QAbstractItemModel::rowsInserted, this, &HistoryPageFacade::update_parts);
  connect(rows_, &QAbstractItemModel::rowsRemoved, this, &HistoryPageFacade::update_parts);
  connect(rows_, &QAbstractItemModel::modelReset, this, &HistoryPageFacade::update_parts);
  update_parts();
}

void HistoryPageFacade::set_history_filter(states::HistoryFilter filter) {
  if (history_filter_ == filter) return;
  history_filter_ = filter;
  Q_EMIT history_filter_updated();
}

void HistoryPageFacade::update_parts() {
  set_history_row_count(rows_->size());
  set_history_connection_shown(history_connection_column(history_available_width_));
  set_history_rights_shown(history_rights_column(history_available_width_));
  set_history_empty_text(ui::history_empty_text(history_total_, history_filter_, history_search_text_));
}

}  // namespace zavc::ui
