// The add-contact dialog's facade (`main.new_contact_dialog`): its two
// fields, its busy and error state, the check of its ID field and its
// confirm action.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

class NewContactDialogFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its dialogs")

  ZAVC_UI_PROPERTY(QString, add_contact_field1_text, {})
  ZAVC_UI_PROPERTY(QString, add_contact_field2_text, {})
  ZAVC_UI_PROPERTY(bool, add_contact_busy, false)
  ZAVC_UI_PROPERTY(QString, add_contact_error_text, {})

 public:
  using QObject::QObject;

  // The ID field's verdict as the form shows it: {title, detail, kind, valid}.
  Q_INVOKABLE QVariantMap check_id_form(const QString& text) const;

  Q_SIGNAL void add_contact(const QString& field1, const QString& field2);
};

}  // namespace zavc::ui
