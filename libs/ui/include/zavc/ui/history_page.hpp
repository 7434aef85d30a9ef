// The session history page's facade (`main.history`): the list, its counts
// and the page's own actions.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

class HistoryPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  ZAVC_UI_MODEL_PROPERTY(history_model)
  ZAVC_UI_PROPERTY(int, history_total, 0)
  ZAVC_UI_PROPERTY(int, history_count_incoming, 0)
  ZAVC_UI_PROPERTY(int, history_count_outgoing, 0)

 public:
  using QObject::QObject;

  Q_SIGNAL void history_filter_changed();
  Q_SIGNAL void add_contact_from_history(const QString& key, const QString& name);
};

}  // namespace zavc::ui
