// The facade of the share toast: the small window that tells the viewer the
// peer has started to show a screen. The controller writes the name and
// flips the frame colour on each notice; a click on the card or "Смотреть"
// raises watch, the close button raises dismiss.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

class ShareToastFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the share toast's controller makes it")

  ZAVC_UI_PROPERTY(QString, peer_name, {})
  ZAVC_UI_PROPERTY(bool, alert_phase, false)

 public:
  explicit ShareToastFacade(QObject* parent = nullptr) : QObject(parent) {}

 Q_SIGNALS:
  void watch();
  void dismiss();
};

}  // namespace zavc::ui
