// The update dialog's facade (`main.update_dialog`): the state of the update
// flow, which the settings badge reads too, and the dialog's two answers.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "zavc/ui/property.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui {

class UpdateDialogFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its dialogs")

  ZAVC_UI_PROPERTY(zavc::ui::states::UpdateState, update_state, UpdateState::None)
  ZAVC_UI_PROPERTY(double, update_progress, 0)
  ZAVC_UI_PROPERTY(QString, update_status_text, {})
  ZAVC_UI_PROPERTY(QString, update_notes, {})
  ZAVC_UI_PROPERTY(bool, update_session_active, false)
  ZAVC_UI_PROPERTY(QString, update_version, {})

 public:
  using QObject::QObject;

  Q_SIGNAL void postpone_update();
  Q_SIGNAL void start_update();
};

}  // namespace zavc::ui
