// The trusted devices page's facade (`main.trusted`): the trusted list, the
// devices always admitted as administrator and the page's switches.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

class TrustedDevicesPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  ZAVC_UI_MODEL_PROPERTY(trusted_devices)
  ZAVC_UI_MODEL_PROPERTY(admin_always_devices)
  ZAVC_UI_PROPERTY(bool, admin_mode_available, false)
  ZAVC_UI_PROPERTY(bool, admin_mode_waiting, false)

 public:
  using QObject::QObject;

  Q_SIGNAL void trusted_row_action(const QString& key);
  Q_SIGNAL void admin_mode_toggled(bool on);
  Q_SIGNAL void trusted_setting_toggled(bool on);
  Q_SIGNAL void remove_trust(const QString& key);
};

}  // namespace zavc::ui
