pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui
import QtQuick.Layouts

// The home page's card about this computer: its ID (click to copy), what
// the server state means for the user, the fallback code and two status
// lines.
HomeCard {
    id: root

    property MainWindowFacade main

    readonly property string id_text: main ? main.device_id_text : ""
    readonly property int server_state: main ? main.server_state : UiStates.ServerState.Connecting
    readonly property string explanation: main ? main.server_explanation : ""
    readonly property real band_width: (Math.min(main ? main.page_content_width : 0, 1040) - 16) / 2

    RowLayout {
        Layout.fillHeight: false
        spacing: Theme.space_150
        Layout.fillWidth: true

        CaptionText {
            text: "ЭТОТ КОМПЬЮТЕР"
            font.weight: Font.DemiBold
            font.letterSpacing: 1
            Layout.fillWidth: true
        }

        PartLoader {
            objectName: "card_badge"
            active: root.main && root.main.card_badge_text !== ""
            sourceComponent: Rectangle {
                implicitWidth: badge_text.implicitWidth + 16
                implicitHeight: 24
                radius: Theme.radius_075
                color: Theme.surface_raised

                MonoText {
                    id: badge_text

                    anchors.centerIn: parent
                    text: root.main.card_badge_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillHeight: false
        spacing: Theme.space_075
        Layout.fillWidth: true

        BodyText {
            text: "Ваш ID"
            color: Theme.text_secondary
        }

        RowLayout {
            Layout.fillHeight: false
            spacing: Theme.space_150
            Layout.fillWidth: true

            MonoText {
                id: id_label

                objectName: "own_id"
                text: root.id_text !== "" ? root.id_text : "··· ··· ···"
                font.pixelSize: Theme.font_device_id
                font.weight: Font.DemiBold
                font.letterSpacing: 0.4
                verticalAlignment: Text.AlignVCenter
                color: root.id_text === "" ? Theme.text_disabled : id_area.containsMouse ? Theme.accent_text : root.server_state === UiStates.ServerState.Ready ? Theme.text : Theme.text_secondary
                Accessible.role: Accessible.StaticText
                Accessible.name: root.main ? root.main.device_id_accessible_label : ""

                MouseArea {
                    id: id_area

                    objectName: "own_id_area"
                    anchors.fill: parent
                    enabled: root.id_text !== ""
                    hoverEnabled: true
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: root.main.copy_device_id_from_card()
                }
            }

            PartLoader {
                objectName: "copy_id_button"
                active: root.id_text !== ""
                Layout.preferredWidth: 44
                Layout.fillHeight: true
                sourceComponent: CopyIdButton {
                    copied: root.main.device_id_copied
                    onClicked: root.main.copy_device_id_from_card()
                }
            }

            Item {
                Layout.fillWidth: true
            }
        }

        BodyText {
            objectName: "server_explanation"
            text: root.explanation
            wrapMode: Text.Wrap
            font.pixelSize: Theme.font_default
            color: Theme.text_secondary
            Layout.fillWidth: true
        }

        PartLoader {
            objectName: "server_retry_link"
            active: root.server_state === UiStates.ServerState.Offline
            visible: active
            Layout.fillWidth: true
            sourceComponent: Item {
                implicitHeight: link.implicitHeight

                BodyLabel {
                    id: link

                    text: "Повторить сейчас"
                    accessible_label: "Повторить попытку связаться с сервером"
                    onClicked: root.main.retry_server_now()
                }
            }
        }
    }

    Rectangle {
        objectName: "fallback_box"
        color: Theme.surface_sunken
        border.color: Theme.border_subtle
        border.width: 1
        radius: Theme.radius_150
        Layout.fillWidth: true
        implicitHeight: fallback_column.implicitHeight + 24

        ColumnLayout {
            id: fallback_column
            Layout.fillHeight: false

            x: Theme.space_200
            y: Theme.space_125
            width: parent.width - 26
            spacing: Theme.space_100

            RowLayout {
                Layout.fillHeight: false
                spacing: Theme.space_050
                Layout.fillWidth: true

                ColumnLayout {
                    Layout.fillHeight: false
                    spacing: 0
                    Layout.fillWidth: true

                    BodyText {
                        text: "Код запасного режима"
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    CaptionText {
                        text: "Если сервер недоступен — в локальной сети"
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }

                IconButton40 {
                    objectName: "fallback_eye"
                    commands: root.main ? root.main.fallback_code_toggle_icon : ""
                    accessible_label: root.main ? root.main.fallback_code_toggle_label : ""
                    onClicked: root.main.toggle_fallback_code()
                }

                IconButton40 {
                    objectName: "fallback_copy"
                    commands: Icons.copy
                    accessible_label: "Скопировать код"
                    onClicked: root.main.copy_fallback_code_clicked()
                }
            }

            MonoText {
                objectName: "fallback_code_text"
                text: root.main && root.main.fallback_code_visible ? root.main.fallback_code : "•••• •••• •••• •••• •••• •••• •••• ••"
                wrapMode: Text.Wrap
                font.pixelSize: Theme.font_default
                font.letterSpacing: 0.3
                color: Theme.text_body
                Layout.fillWidth: true
                Layout.bottomMargin: Theme.space_025
            }
        }
    }

    Item {
        Layout.fillHeight: true
    }

    ColumnLayout {
        Layout.fillHeight: false
        spacing: Theme.space_025
        Layout.fillWidth: true

        StatusDotRow {
            objectName: "lan_row"
            label: "Видно в локальной сети"
            lamp_on: root.main ? root.main.lan_visible : false
            detail: root.main ? root.main.lan_visible_text : ""
            Layout.fillWidth: true
        }

        StatusDotRow {
            objectName: "ip_row"
            label: "Приём подключений по IP"
            lamp_on: root.main ? root.main.ip_accept : false
            detail: root.main ? root.main.ip_accept_text : ""
            show_link: root.main ? !root.main.ip_accept : false
            compact: root.band_width >= 400 && root.band_width < 424
            Layout.fillWidth: true
            onLink_clicked: root.main.select_page(UiStates.Page.Settings)
        }
    }
}
