// The settings page's facade (`main.settings`): what the page shows of this
// computer's visibility, network, call screen and program settings, and the
// actions its switches raise after writing their property.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include "zavc/ui/property.hpp"
#include "zavc/ui/states.hpp"

namespace zavc::ui {

class SettingsPageFacade : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the main window makes its pages")

  ZAVC_UI_PROPERTY(QStringList, monitor_names, {QStringLiteral("Основной")})
  // The property notifies with presence_visibility_updated: the name
  // presence_visibility_changed is the action a presence button raises.
  Q_PROPERTY(zavc::ui::states::PresenceVisibility presence_visibility READ presence_visibility WRITE
                 set_presence_visibility NOTIFY presence_visibility_updated)
  ZAVC_UI_PROPERTY(bool, network_restart_needed, false)
  ZAVC_UI_PROPERTY(bool, lan_discovery_enabled, true)
  ZAVC_UI_PROPERTY(bool, ip_access_enabled, false)
  ZAVC_UI_PROPERTY(bool, app_sections_visible, false)
  ZAVC_UI_PROPERTY(QString, launch_at_login_title, QStringLiteral("Запускать при входе в систему"))
  ZAVC_UI_PROPERTY(QString, launch_at_login_description,
                   QStringLiteral("Сразу в трей, без окна. Подключения вы всё равно подтверждаете сами — кроме "
                                  "доверенных устройств."))
  ZAVC_UI_PROPERTY(QString, hide_on_close_title, QStringLiteral("Сворачивать в трей при закрытии"))
  ZAVC_UI_PROPERTY(QString, hide_on_close_description,
                   QStringLiteral("Крестик прячет окно, а сеанс и звонок продолжаются. Завершить или выйти — "
                                  "правой кнопкой по значку у часов."))
  ZAVC_UI_PROPERTY(bool, launch_at_login_row_visible, true)
  ZAVC_UI_PROPERTY(bool, launch_at_login, false)
  ZAVC_UI_PROPERTY(bool, call_overlay_enabled, true)
  // The call overlay's placement: always shown, corner 0..3 (top left, top
  // right, bottom left, bottom right), display index, offsets as typed.
  ZAVC_UI_PROPERTY(bool, overlay_always, false)
  ZAVC_UI_PROPERTY(int, overlay_corner, 0)
  ZAVC_UI_PROPERTY(int, overlay_monitor, 0)
  ZAVC_UI_PROPERTY(QString, overlay_x_text, QStringLiteral("16"))
  ZAVC_UI_PROPERTY(QString, overlay_y_text, QStringLiteral("16"))
  ZAVC_UI_PROPERTY(bool, hide_on_close, true)
  ZAVC_UI_PROPERTY(bool, update_check_enabled, true)
  ZAVC_UI_PROPERTY(QString, app_version, QStringLiteral("прототип 0.21"))
  ZAVC_UI_PROPERTY(QString, server_host, QStringLiteral("zavlink.local"))  // "О программе"

 public:
  using QObject::QObject;

  PresenceVisibility presence_visibility() const { return presence_visibility_; }
  void set_presence_visibility(PresenceVisibility value) {
    if (value == presence_visibility_) return;
    presence_visibility_ = value;
    Q_EMIT presence_visibility_updated();
  }

  // The three presence buttons: each writes its choice, then raises
  // presence_visibility_changed.
  Q_INVOKABLE void choose_presence_everyone() { choose_presence(PresenceVisibility::Everyone); }
  Q_INVOKABLE void choose_presence_contacts() { choose_presence(PresenceVisibility::Contacts); }
  Q_INVOKABLE void choose_presence_nobody() { choose_presence(PresenceVisibility::Nobody); }

  Q_SIGNAL void presence_visibility_updated();

  // ---- Actions ----
  Q_SIGNAL void presence_visibility_changed();
  // Either switch of the network section.
  Q_SIGNAL void network_setting_toggled();
  // The call-screen captions switch.
  Q_SIGNAL void call_labels_toggled();
  Q_SIGNAL void app_setting_toggled();
  // The call-overlay settings, after they wrote their value.
  Q_SIGNAL void overlay_setting_changed();
  // The call overlay's display chooser opens.
  Q_SIGNAL void monitor_list_requested();
  // "Показать на экране": the overlay shows at its place for a moment.
  Q_SIGNAL void show_overlay_preview();
  Q_SIGNAL void check_updates();

 private:
  void choose_presence(PresenceVisibility value) {
    set_presence_visibility(value);
    Q_EMIT presence_visibility_changed();
  }

  PresenceVisibility presence_visibility_ = PresenceVisibility::Everyone;
};

}  // namespace zavc::ui
