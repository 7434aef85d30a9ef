// The account section's facade (`main.account`): the signed-in account, its
// devices and requests, and the section's actions.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <tuple>

#include "zavc/ui/list_model.hpp"
#include "zavc/ui/property.hpp"

namespace zavc::ui {

// One device of the signed-in account.
struct MyDeviceEntry {
  QString id_text;  // "100 004 005"; the argument of the row's actions
  QString status_text;
  bool online = false;
  bool this_computer = false;

  bool operator==(const MyDeviceEntry&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("id_text", &MyDeviceEntry::id_text), field("status_text", &MyDeviceEntry::status_text),
                      field("online", &MyDeviceEntry::online), field("this_computer", &MyDeviceEntry::this_computer)};
  }
};
using MyDeviceModel = RowListModel<MyDeviceEntry>;

// The sign-in form's rules, counted in user-perceived characters.
inline constexpr int k_email_min_chars = 5;
inline constexpr int k_new_password_min_chars = 10;
int perceived_chars(const QString& text);
bool can_submit_account_form(bool busy, const QString& email, const QString& password, bool new_account);
QString password_hint(bool new_account, const QString& password);
bool password_hint_good(bool new_account, const QString& password);

class AccountPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  ZAVC_UI_PROPERTY(bool, account_signed_in, false)
  ZAVC_UI_PROPERTY(bool, account_busy, false)
  ZAVC_UI_PROPERTY(QString, account_error, {})
  // A plain line after something went as asked ("Аккаунт удалён. …"), not an error.
  ZAVC_UI_PROPERTY(QString, account_notice, {})
  ZAVC_UI_PROPERTY(QString, account_email, {})
  ZAVC_UI_PROPERTY(QString, account_device_id, {})  // "100 004 005"; empty while this computer has none
  ZAVC_UI_PROPERTY(bool, account_device_listed, false)
  // The panel's line about this computer, and whether it offers to add it.
  ZAVC_UI_PROPERTY(QString, account_this_computer_text, QStringLiteral("Этот компьютер ещё не получил ID"))
  ZAVC_UI_PROPERTY(bool, account_add_shown, false)
  ZAVC_UI_PROPERTY(QString, account_status_text, {})  // the address book's synchronisation
  Q_PROPERTY(QAbstractItemModel* account_devices READ account_devices CONSTANT)

 public:
  using QObject::QObject;

  QAbstractItemModel* account_devices() { return &devices_; }
  MyDeviceModel& device_rows() { return devices_; }

  Q_INVOKABLE bool can_submit(bool busy, const QString& email, const QString& password, bool new_account) const {
    return can_submit_account_form(busy, email, password, new_account);
  }
  Q_INVOKABLE QString password_hint_text(bool new_account, const QString& password) const {
    return password_hint(new_account, password);
  }
  Q_INVOKABLE bool password_hint_ok(bool new_account, const QString& password) const {
    return password_hint_good(new_account, password);
  }

  Q_SIGNAL void account_sign_in(const QString& email, const QString& password);
  Q_SIGNAL void account_register(const QString& email, const QString& password);
  Q_SIGNAL void account_delete(const QString& password);
  Q_SIGNAL void account_remove_device(const QString& id_text);
  Q_SIGNAL void account_add_this_computer();
  Q_SIGNAL void account_sign_out();
  Q_SIGNAL void account_sync_contacts();
  // The sign-in form's address or password was edited: an error about the
  // old input no longer applies.
  Q_SIGNAL void account_form_edited();

 private:
  MyDeviceModel devices_{this};
};

}  // namespace zavc::ui
