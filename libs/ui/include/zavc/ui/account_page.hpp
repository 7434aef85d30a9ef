// The account section's facade (`main.account`): the signed-in account, its
// devices and requests, and the section's actions.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

#include "zavc/ui/property.hpp"

namespace zavc::ui {

class AccountPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  ZAVC_UI_PROPERTY(bool, account_request_running, false)
  ZAVC_UI_MODEL_PROPERTY(account_devices)
  ZAVC_UI_PROPERTY(QString, account_summary_text, {})
  ZAVC_UI_PROPERTY(QString, account_request_result, {})
  ZAVC_UI_PROPERTY(QString, account_request_hint, {})
  ZAVC_UI_PROPERTY(QString, account_detail_text, {})
  ZAVC_UI_PROPERTY(bool, account_detail_flag, false)

 public:
  using QObject::QObject;

  // The two actions of the sign-in form.
  Q_SIGNAL void account_form_action_1(const QString& a, const QString& b);
  Q_SIGNAL void account_form_action_2(const QString& a, const QString& b);
  Q_SIGNAL void account_text_action(const QString& text);
  Q_SIGNAL void account_login(const QString& text);
  Q_SIGNAL void account_action();
  Q_SIGNAL void account_logout();
  Q_SIGNAL void account_refresh();
};

}  // namespace zavc::ui
