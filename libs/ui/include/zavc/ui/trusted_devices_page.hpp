// The trusted devices page's facade (`main.trusted`): the trusted list, the
// devices always admitted as administrator and the page's switches.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <tuple>

#include "zavc/ui/list_model.hpp"
#include "zavc/ui/property.hpp"

namespace zavc::ui {

// One trusted device, its texts ready to show; key_hex identifies it.
struct TrustedDeviceItem {
  QString device_id;  // "482-913-053" beside a name; empty when the ID is the title
  QString key_hex;    // 64 lower-case hex digits
  QString activity_text;
  QString name;  // the title: the name, else the ID, else "Без ID"
  bool allow_control = false;
  bool allow_clipboard = false;
  bool allow_files = false;

  bool operator==(const TrustedDeviceItem&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("device_id", &TrustedDeviceItem::device_id),
                      field("key_hex", &TrustedDeviceItem::key_hex),
                      field("activity_text", &TrustedDeviceItem::activity_text),
                      field("name", &TrustedDeviceItem::name),
                      field("allow_control", &TrustedDeviceItem::allow_control),
                      field("allow_clipboard", &TrustedDeviceItem::allow_clipboard),
                      field("allow_files", &TrustedDeviceItem::allow_files)};
  }
};
using TrustedDeviceModel = RowListModel<TrustedDeviceItem>;

// One standing administrator-mode grant.
struct AdminAlwaysEntry {
  QString key_hex;
  QString name;

  bool operator==(const AdminAlwaysEntry&) const = default;
  static constexpr auto fields() {
    return std::tuple{field("key_hex", &AdminAlwaysEntry::key_hex), field("name", &AdminAlwaysEntry::name)};
  }
};
using AdminAlwaysModel = RowListModel<AdminAlwaysEntry>;

class TrustedDevicesPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  Q_PROPERTY(QAbstractItemModel* trusted_devices READ trusted_devices CONSTANT)
  Q_PROPERTY(QAbstractItemModel* admin_always_devices READ admin_always_devices CONSTANT)
  ZAVC_UI_PROPERTY(bool, admin_mode_available, false)
  ZAVC_UI_PROPERTY(bool, admin_mode_waiting, false)
  // "Пускать без подтверждения": the page writes it, then raises trusted_setting_toggled.
  ZAVC_UI_PROPERTY(bool, allow_trusted, true)

 public:
  using QObject::QObject;

  QAbstractItemModel* trusted_devices() { return &trusted_; }
  QAbstractItemModel* admin_always_devices() { return &admin_always_; }
  TrustedDeviceModel& trusted_rows() { return trusted_; }
  AdminAlwaysModel& admin_always_rows() { return admin_always_; }

  Q_SIGNAL void revoke_admin_always(const QString& key_hex);
  Q_SIGNAL void admin_mode_toggled(bool on);
  Q_SIGNAL void trusted_setting_toggled(bool on);
  Q_SIGNAL void remove_trust(const QString& key_hex);

 private:
  TrustedDeviceModel trusted_{this};
  AdminAlwaysModel admin_always_{this};
};

}  // namespace zavc::ui
