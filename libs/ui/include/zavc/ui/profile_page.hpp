// The profile page's facade (`main.profile`): the editor's state and form,
// the nickname check and the editor's actions. The own name and photo are
// the main window's (the navigation shows them too).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

class ProfilePageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  ZAVC_UI_PROPERTY(bool, profile_edit_enabled, true)
  ZAVC_UI_PROPERTY(bool, profile_busy, false)
  ZAVC_UI_PROPERTY(bool, profile_state_flag, false)
  ZAVC_UI_PROPERTY(QString, profile_status_text, {})
  ZAVC_UI_PROPERTY(bool, profile_status_flag, false)
  ZAVC_UI_PROPERTY(QString, profile_form_text_a, {})
  ZAVC_UI_PROPERTY(QString, profile_form_text_b, {})
  ZAVC_UI_PROPERTY(QString, profile_form_text_c, {})
  ZAVC_UI_PROPERTY(bool, profile_form_flag, true)

 public:
  using QObject::QObject;

  // The nickname field's verdict as the form shows it: {title, detail, kind, valid}.
  Q_INVOKABLE QVariantMap check_nick_form(const QString& text) const;

  Q_SIGNAL void pick_profile_photo();
  Q_SIGNAL void remove_profile_photo();
  Q_SIGNAL void save_profile();
};

}  // namespace zavc::ui
