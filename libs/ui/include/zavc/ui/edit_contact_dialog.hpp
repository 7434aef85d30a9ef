// The edit-contact dialog's facade (`main.edit_contact_dialog`): the
// contact it shows (a ContactEntry's record) and its save, remove and trust
// actions.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

class EditContactDialogFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its dialogs")

  ZAVC_UI_PROPERTY(QVariantMap, edit_contact_data, {})

 public:
  using QObject::QObject;

  Q_SIGNAL void edit_contact(const QString& key, const QString& name);
  // Every flip of a right sends all three.
  Q_SIGNAL void trusted_rights_changed(const QString& key_hex, bool control, bool clipboard, bool files);
  // Raised by the main window's remove action once the dialog is closed.
  Q_SIGNAL void remove_contact(const QString& key);
  Q_SIGNAL void remove_contact_trust(const QString& key_hex);
};

}  // namespace zavc::ui
