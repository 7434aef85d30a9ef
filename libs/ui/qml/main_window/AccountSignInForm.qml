pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// Sign in to an account or make one. What is typed lives in the section,
// so it survives the form; the notes sit beside the card from 760 px.
GridLayout {
    id: root

    required property AccountFormState section
    readonly property AccountPageFacade account: root.section.account
    readonly property bool busy: root.account.account_busy
    readonly property bool notes_beside: root.section.content_width >= 760
    readonly property string submit_label: {
        if (root.busy)
            return "Подождите…";
        return root.section.new_account_mode ? "Создать аккаунт" : "Войти";
    }

    columns: root.notes_beside ? 2 : 1
    rowSpacing: Theme.space_200
    columnSpacing: Theme.space_200

    Rectangle {
        objectName: "sign_in_card"
        Layout.fillWidth: true
        Layout.preferredWidth: 380
        Layout.alignment: Qt.AlignTop
        Layout.preferredHeight: card.implicitHeight + 48
        radius: Theme.radius_225
        color: Theme.surface
        border.width: 1
        border.color: Theme.border_subtle

        ColumnLayout {
            id: card

            x: Theme.space_300
            y: Theme.space_300
            width: parent.width - 48
            spacing: Theme.space_200

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                radius: Theme.radius_150
                color: Theme.surface_sunken
                border.width: 1
                border.color: Theme.border_subtle

                Row {
                    x: Theme.space_050
                    y: Theme.space_050
                    spacing: Theme.space_050

                    Repeater {
                        model: [false, true]

                        Rectangle {
                            id: tab

                            required property bool modelData
                            readonly property bool active: root.section.new_account_mode === tab.modelData

                            objectName: tab.modelData ? "new_account_tab" : "sign_in_tab"
                            width: (card.width - 12) / 2
                            height: 38
                            radius: Theme.radius_100
                            color: tab.active ? Theme.surface_raised : (tab_area.containsMouse ? Theme.surface_hover_subtle : "transparent")

                            BodyText {
                                anchors.centerIn: parent
                                text: tab.modelData ? "Новый аккаунт" : "Вход"
                                font.pixelSize: Theme.font_default
                                font.weight: Font.Medium
                                color: tab.active ? Theme.text : Theme.text_secondary
                            }

                            ClickArea {
                                id: tab_area

                                onClicked: root.section.new_account_mode = tab.modelData
                            }

                            TabStop {
                                element_radius: Theme.radius_100
                                onActivated: root.section.new_account_mode = tab.modelData
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.space_075

                BodyText {
                    text: "E-mail"
                    font.weight: Font.Medium
                    color: Theme.text_secondary
                }

                FormInput {
                    objectName: "email_field"
                    Layout.fillWidth: true
                    enabled: !root.busy
                    label: "E-mail"
                    placeholder: "name@example.com"
                    text: root.section.email
                    onTextChanged: root.section.email = text
                    onAccepted: root.section.submit()
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.space_075

                BodyText {
                    text: "Пароль"
                    font.weight: Font.Medium
                    color: Theme.text_secondary
                }

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44

                    FormInput {
                        objectName: "password_field"
                        width: parent.width
                        enabled: !root.busy
                        label: "Пароль"
                        password: !root.section.show_password
                        right_inset: 52
                        text: root.section.password
                        onTextChanged: root.section.password = text
                        onAccepted: root.section.submit()
                    }

                    Rectangle {
                        objectName: "eye_button"
                        x: parent.width - 42
                        y: 2
                        width: 40
                        height: 40
                        radius: Theme.radius_100
                        color: {
                            if (eye_area.pressed)
                                return Theme.surface_raised;
                            return eye_area.containsMouse ? Theme.surface_hover : "transparent";
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: root.section.show_password ? "Скрыть пароль" : "Показать пароль"

                        PathIcon {
                            x: 11.5
                            y: 11.5
                            width: 17
                            height: 17
                            color: Theme.text_secondary
                            commands: root.section.show_password ? Icons.eye_off : Icons.eye
                        }

                        ClickArea {
                            id: eye_area

                            onClicked: root.section.show_password = !root.section.show_password
                        }

                        TabStop {
                            element_radius: Theme.radius_100
                            onActivated: root.section.show_password = !root.section.show_password
                        }
                    }
                }

                CaptionText {
                    objectName: "password_hint"
                    Layout.fillWidth: true
                    text: root.account.password_hint_text(root.section.new_account_mode, root.section.password)
                    color: root.account.password_hint_ok(root.section.new_account_mode, root.section.password) ? Theme.success_text : Theme.text_muted
                }
            }

            BodyText {
                objectName: "sign_in_error"
                visible: root.account.account_error !== ""
                Layout.fillWidth: true
                text: root.account.account_error
                wrapMode: Text.WordWrap
                color: Theme.error_text
            }

            BodyText {
                objectName: "sign_in_notice"
                visible: root.account.account_notice !== ""
                Layout.fillWidth: true
                text: root.account.account_notice
                wrapMode: Text.WordWrap
                color: Theme.text_secondary
            }

            Rectangle {
                objectName: "submit_button"
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                radius: Theme.radius_125
                opacity: root.section.can_submit ? 1 : 0.45
                color: {
                    if (!root.section.can_submit)
                        return Theme.accent;
                    if (submit_area.pressed)
                        return Theme.accent_pressed;
                    return submit_area.containsMouse ? Theme.accent_hover : Theme.accent;
                }
                Accessible.role: Accessible.Button
                Accessible.name: root.submit_label

                TitleText {
                    objectName: "submit_label"
                    anchors.centerIn: parent
                    text: root.submit_label
                    color: Theme.on_accent
                }

                MouseArea {
                    id: submit_area

                    anchors.fill: parent
                    enabled: root.section.can_submit
                    hoverEnabled: true
                    cursorShape: root.section.can_submit ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: root.section.submit()
                }

                TabStop {
                    active: root.section.can_submit
                    onActivated: root.section.submit()
                }
            }
        }
    }

    ColumnLayout {
        objectName: root.notes_beside ? "notes_beside" : "notes_below"
        Layout.fillWidth: true
        Layout.minimumWidth: 260
        Layout.preferredWidth: 280
        Layout.alignment: Qt.AlignTop
        spacing: Theme.space_150

        AccountNotice {
            Layout.fillWidth: true
            text: "Контакты шифруются на этом компьютере ключом из пароля — сервер их не читает."
        }

        AccountNotice {
            Layout.fillWidth: true
            warning: true
            title: "Забытый пароль восстановить нельзя."
            text: "Контакты останутся на каждом компьютере, где вы входили, но синхронизация пропадёт."
        }
    }
}
