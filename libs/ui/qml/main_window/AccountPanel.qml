pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The signed-in account: who, whether this computer is one of its devices,
// the devices, an error line, address-book sync and deleting the account.
Rectangle {
    id: root

    required property AccountFormState section
    readonly property AccountPageFacade account: root.section.account
    readonly property int device_count: devices.count

    implicitHeight: content.implicitHeight + 48
    radius: Theme.radius_225
    color: Theme.surface
    border.width: 1
    border.color: Theme.border_subtle

    ColumnLayout {
        id: content

        x: Theme.space_300
        y: Theme.space_300
        width: root.width - 48
        spacing: Theme.space_250

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space_175

            Rectangle {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: Theme.radius_275
                color: Theme.success_tile

                PathIcon {
                    x: Theme.space_150
                    y: Theme.space_150
                    width: 20
                    height: 20
                    color: Theme.success_text_pale
                    commands: Icons.person_check
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: Theme.space_025

                TitleText {
                    objectName: "account_login"
                    Layout.fillWidth: true
                    text: root.account.account_email
                    elide: Text.ElideRight
                    font.pixelSize: Theme.font_emphasis
                }

                BodyText {
                    objectName: "this_computer_status"
                    Layout.fillWidth: true
                    text: root.account.account_this_computer_text
                    elide: Text.ElideRight
                    color: Theme.text_secondary
                }
            }

            PartLoader {
                objectName: "add_this_computer_part"
                active: root.account.account_add_shown
                visible: active
                Layout.alignment: Qt.AlignVCenter
                Layout.preferredWidth: item ? item.implicitWidth : 0
                Layout.minimumWidth: item ? item.implicitWidth : 0
                Layout.preferredHeight: 40
                sourceComponent: AddThisComputerButton {
                    objectName: "add_this_computer_button"
                    busy: root.account.account_busy
                    onClicked: root.account.account_add_this_computer()
                }
            }

            AccountActionButton {
                objectName: "sign_out_button"
                Layout.alignment: Qt.AlignVCenter
                text: "Выйти"
                icon: Icons.sign_out
                busy: root.account.account_busy
                onClicked: root.account.account_sign_out()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space_150

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space_100

                SectionLabel {
                    text: "МОИ УСТРОЙСТВА"
                }

                CountPill {
                    objectName: "device_count"
                    text: String(root.device_count)
                }

                BodyText {
                    objectName: "sync_status"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignRight
                    text: root.account.account_status_text
                    elide: Text.ElideRight
                    color: Theme.text_muted
                }
            }

            DashedNote {
                objectName: "devices_empty"
                visible: root.device_count === 0
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                h_padding: 24
                v_padding: 24
                font_size: Theme.font_default
                text: "Пока ни одного. Добавьте этот компьютер кнопкой выше, а на других — войдите в тот же аккаунт."
            }

            Rectangle {
                objectName: "devices_list"
                visible: root.device_count > 0
                Layout.fillWidth: true
                Layout.preferredHeight: device_rows.implicitHeight
                radius: Theme.radius_200
                color: Theme.surface_card
                border.width: 1
                border.color: Theme.divider
                clip: true

                Column {
                    id: device_rows

                    width: parent.width

                    Repeater {
                        id: devices

                        model: root.account.account_devices

                        MyDeviceRow {
                            width: device_rows.width
                            count: devices.count
                            busy: root.account.account_busy
                            onConnect_device: id => root.section.main.connect_typed_id(id)
                            onRemove_device: id => root.account.account_remove_device(id)
                        }
                    }
                }
            }
        }

        BodyText {
            objectName: "panel_error"
            visible: root.account.account_error !== ""
            Layout.fillWidth: true
            text: root.account.account_error
            wrapMode: Text.WordWrap
            color: Theme.error_text
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 56

            Divider {
                width: parent.width
            }

            RowLayout {
                y: Theme.space_200
                width: parent.width
                height: 40
                spacing: Theme.space_100

                AccountActionButton {
                    objectName: "sync_contacts_button"
                    text: "Синхронизировать контакты"
                    icon: Icons.refresh
                    busy: root.account.account_busy
                    onClicked: root.account.account_sync_contacts()
                }

                Item {
                    Layout.fillWidth: true
                }

                DeleteAccountBlock {
                    section: root.section
                }
            }
        }
    }
}
