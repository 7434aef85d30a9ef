pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// Administrator mode on the trusted-devices page: its switch, and one row
// per device holding a standing grant, each revocable at once.
Rectangle {
    id: root

    property bool admin_mode_enabled: false
    property bool admin_setup_pending: false
    property var admin_always: null
    readonly property string state_text: {
        if (root.admin_setup_pending)
            return "Подождите: Windows спросит разрешение (UAC)…";
        if (root.admin_mode_enabled)
            return "Включён. С того устройства можно попросить режим администратора: экран входа и блокировки, запросы UAC, окна администратора, Ctrl+Alt+Del. Каждый раз спросим вас здесь (кроме устройств ниже). Всё записывается в журнал admin-audit.log.";
        return "Выключен. Чтобы управлять экраном входа, запросами UAC и окнами администратора, включите: Windows спросит разрешение, будет поставлена служба Zavlink Admin.";
    }

    signal set_admin_mode(bool enabled)
    signal revoke_admin_always(string key_hex)

    implicitHeight: column.implicitHeight
    radius: Theme.radius_200
    color: Theme.surface
    border.width: 1
    border.color: Theme.border_subtle
    clip: true

    Column {
        id: column

        width: root.width

        SettingsSwitchRow {
            id: admin_switch

            objectName: "admin_mode_switch"
            width: parent.width
            title: "Режим администратора"
            hint: root.state_text
            onToggled: value => {
                root.admin_mode_enabled = value;
                root.set_admin_mode(value);
            }

            Binding {
                target: admin_switch
                property: "checked"
                value: root.admin_mode_enabled
            }
        }

        Repeater {
            model: root.admin_always

            Item {
                id: grant

                required property string key_hex
                required property string name

                objectName: "admin_always_row"
                width: column.width
                height: 56

                RowLayout {
                    x: Theme.space_250
                    width: parent.width - 40
                    height: 44
                    spacing: Theme.space_150

                    BodyText {
                        Layout.fillWidth: true
                        text: "Всегда: " + grant.name
                        elide: Text.ElideRight
                        font.pixelSize: Theme.font_default
                        color: Theme.text
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Rectangle {
                        objectName: "revoke_button"
                        Layout.preferredWidth: revoke_label.implicitWidth + 32
                        Layout.preferredHeight: 44
                        radius: Theme.radius_125
                        border.width: 1
                        border.color: Theme.error_outline
                        color: revoke_area.containsMouse ? Theme.error_surface : "transparent"
                        Accessible.role: Accessible.Button
                        Accessible.name: "Отозвать"

                        BodyText {
                            id: revoke_label

                            anchors.centerIn: parent
                            text: "Отозвать"
                            font.pixelSize: Theme.font_large
                            font.weight: Font.Medium
                            color: Theme.error_text
                        }

                        ClickArea {
                            id: revoke_area

                            onClicked: root.revoke_admin_always(grant.key_hex)
                        }

                        TabStop {
                            onActivated: root.revoke_admin_always(grant.key_hex)
                        }
                    }
                }
            }
        }
    }
}
