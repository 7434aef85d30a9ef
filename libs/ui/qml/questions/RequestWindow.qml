pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui
import QtQuick.Layouts

// The incoming request window: who asks and how the request came, the check
// code both sides compare, a warning, the rights to grant (not for a call),
// the trust option, and the answer within a countdown.
QuestionWindow {
    id: root

    required property RequestWindowFacade facade
    readonly property bool trust_on: facade.trust_device
    readonly property string accept_text: facade.is_call ? "Ответить" : trust_on ? "Разрешить и доверять" : "Разрешить доступ"
    readonly property string warning_text: {
        if (trust_on)
            return "Доверенное устройство сможет заходить в компьютер в любой момент, без этого окна. Только для своих устройств: мошенники часто просят именно эту галочку.";
        if (facade.is_call)
            return "Только голос: экран не показывается, пока вы сами не выберете экран или окно и не нажмёте «Начать демонстрацию» в звонке. Управлять компьютером собеседник сможет, только если попросит и вы разрешите.";
        return "Разрешайте, только если сами договорились о подключении. Сотрудники банков, полиции и «службы безопасности» никогда не просят удалённый доступ.";
    }
    // A call has no rights to grant: its window ends under its buttons
    // instead of leaving the rights' room empty above them.
    readonly property int window_height: facade.is_call ? content.implicitHeight + 2 * Theme.space_250 : facade.can_trust ? 800 : 740
    // The warning while the device would be trusted: its fill and outline.
    readonly property color trust_warning_fill: Theme.request_window_trust_warning_fill
    readonly property color trust_warning_border: Theme.request_window_trust_warning_border

    question: facade
    title: facade.is_call ? "Zavlink — звонок" : "Zavlink — запрос на подключение"
    height: window_height
    minimumHeight: window_height
    maximumHeight: window_height

    ColumnLayout {
        id: content

        x: Theme.space_250
        y: Theme.space_250
        width: 420
        height: root.height - 2 * Theme.space_250
        spacing: Theme.space_125

        QuestionHeader {
            objectName: "header"
            Layout.fillWidth: true
            icon: Icons.request_shield
            caption: root.facade.is_call ? "ВХОДЯЩИЙ ЗВОНОК" : "ВХОДЯЩИЙ ЗАПРОС"
            line: root.facade.headline
            line_size: 19
        }

        Rectangle {
            objectName: "details"
            Layout.fillWidth: true
            Layout.preferredHeight: details.implicitHeight + 24
            radius: Theme.radius_150
            color: Theme.surface_sunken

            ColumnLayout {
                id: details

                x: Theme.space_175
                y: Theme.space_150
                width: parent.width - 28
                spacing: Theme.space_100

                RequestInfoRow {
                    objectName: "row_id"
                    Layout.fillWidth: true
                    label: "ID"
                    value: root.facade.peer_id_text
                }

                RequestInfoRow {
                    objectName: "row_name"
                    Layout.fillWidth: true
                    label: "Назвался"
                    value: root.facade.claimed_name
                    mono: false
                }

                RequestInfoRow {
                    objectName: "row_route"
                    Layout.fillWidth: true
                    label: "Запрос пришёл"
                    value: root.facade.route
                    mono: false
                }
            }
        }

        Rectangle {
            objectName: "code_card"
            Layout.fillWidth: true
            Layout.preferredHeight: code_row.implicitHeight + 28
            radius: Theme.radius_150
            color: Theme.accent_wash
            border.width: 1
            border.color: Theme.accent_border_strong

            RowLayout {
                id: code_row

                x: Theme.space_175
                y: Theme.space_175
                width: parent.width - 28
                height: parent.height - 28
                spacing: Theme.space_150

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: Theme.space_025

                    BodyText {
                        text: "Код проверки"
                        font.weight: Font.Medium
                        color: Theme.accent_text

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    CaptionText {
                        Layout.fillWidth: true
                        text: "должен совпасть с кодом у собеседника"
                        color: Theme.text_secondary
                        wrapMode: Text.WordWrap

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                MonoText {
                    objectName: "code"
                    Layout.alignment: Qt.AlignVCenter
                    text: root.facade.check_code
                    font.pixelSize: Theme.font_window_title
                    font.weight: Font.Medium
                    font.letterSpacing: 2
                    color: Theme.text

                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Код проверки " + root.facade.check_code
                }
            }
        }

        Rectangle {
            objectName: "warning"
            Layout.fillWidth: true
            Layout.preferredHeight: warning_row.implicitHeight + 24
            radius: Theme.radius_150
            color: root.trust_on ? root.trust_warning_fill : Theme.warning_surface
            border.width: 1
            border.color: root.trust_on ? root.trust_warning_border : Theme.accent_border

            RowLayout {
                id: warning_row

                x: Theme.space_175
                y: Theme.space_150
                width: parent.width - 28
                spacing: Theme.space_125

                Item {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    Layout.alignment: Qt.AlignTop

                    PathIcon {
                        width: 18
                        height: 18
                        commands: Icons.request_warning
                        color: root.trust_on ? Theme.error_text : Theme.accent_text_pale
                    }
                }

                BodyText {
                    objectName: "warning_text"
                    Layout.fillWidth: true
                    text: root.warning_text
                    color: root.trust_on ? Theme.error_text : Theme.accent_text_pale
                    wrapMode: Text.WordWrap

                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        PartLoader {
            objectName: "permissions"
            Layout.fillWidth: true
            active: !root.facade.is_call
            visible: active

            sourceComponent: RequestPermissionList {
                facade: root.facade
            }
        }

        Item {
            Layout.fillHeight: true
        }

        AcceptButton {
            objectName: "accept"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            text: root.accept_text
            onClicked: {
                if (root.facade.click_allowed())
                    root.facade.accept();
            }
        }

        DialogButton {
            objectName: "decline"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            text: "Отклонить · " + root.facade.seconds_left + " с"
            onClicked: {
                if (root.facade.click_allowed())
                    root.facade.decline();
            }
        }
    }
}
