// The session history page's facade (`main.history`): the rows, the three
// counters, the direction filter and the search text the page writes, and
// the parts that follow them (optional columns, the empty text).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "zavc/ui/contact_rows.hpp"
#include "zavc/ui/property.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui {

class HistoryPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  Q_PROPERTY(QAbstractItemModel* history_model READ history_model CONSTANT)
  ZAVC_UI_PROPERTY(int, history_total, 0)
  ZAVC_UI_PROPERTY(int, history_count_incoming, 0)
  ZAVC_UI_PROPERTY(int, history_count_outgoing, 0)
  // Written by the page before it raises history_filter_changed (the
  // action's name, so the property notifies history_filter_updated).
  Q_PROPERTY(zavc::ui::states::HistoryFilter history_filter READ history_filter WRITE set_history_filter NOTIFY
                 history_filter_updated)
  ZAVC_UI_PROPERTY(QString, history_search_text, {})
  // The width the page's table has; the optional columns follow it.
  ZAVC_UI_PROPERTY(qreal, history_available_width, 1000)
  ZAVC_UI_PROPERTY(bool, history_connection_shown, true)
  ZAVC_UI_PROPERTY(bool, history_rights_shown, true)
  ZAVC_UI_PROPERTY(int, history_row_count, 0)
  ZAVC_UI_PROPERTY(QString, history_empty_text, {})

 public:
  explicit HistoryPageFacade(QObject* parent = nullptr);

  QAbstractItemModel* history_model() const { return rows_; }
  HistoryRowModel& rows() { return *rows_; }
  states::HistoryFilter history_filter() const { return history_filter_; }
  void set_history_filter(states::HistoryFilter filter);

  Q_SIGNAL void history_filter_updated();
  // A chip was chosen or the search text changed.
  Q_SIGNAL void history_filter_changed();

 private:
  void update_parts();

  HistoryRowModel* rows_ = new HistoryRowModel(this);
  states::HistoryFilter history_filter_ = states::HistoryFilter::All;
};

// The table's text while it has no rows.
QString history_empty_text(int total, states::HistoryFilter filter, const QString& search);
// The optional columns for the page's width (the content is at most 1120).
bool history_connection_column(qreal available_width);
bool history_rights_column(qreal available_width);

}  // namespace zavc::ui
