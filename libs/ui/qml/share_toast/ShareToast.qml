import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The share toast: a frameless card on top of everything saying that the
// peer shows a screen. A click anywhere on it watches; the cross only
// dismisses. The amber frame changes shade with every new notice.
UiWindowRoot {
    id: root

    required property ShareToastFacade toast
    // The card under the pointer, one step lighter than the panel colour.
    readonly property color card_hover: Theme.share_toast_card_hover
    readonly property int icon_radius: 11
    readonly property int close_radius: 7

    title: "Zavlink — собеседник показывает экран"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 420
    height: 96
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 96
    maximumHeight: 96
    color: toast.alert_phase ? Theme.accent_flash : Theme.accent
    font.pixelSize: Theme.font_default

    Rectangle {
        objectName: "body"
        x: 2
        y: 2
        width: 416
        height: 92
        color: card_touch.containsMouse ? root.card_hover : Theme.surface_panel

        ClickArea {
            id: card_touch
            objectName: "card_touch"
            onClicked: root.toast.watch()
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.space_175
            anchors.rightMargin: Theme.space_100
            anchors.topMargin: Theme.space_125
            anchors.bottomMargin: Theme.space_125
            spacing: Theme.space_150

            Rectangle {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                Layout.alignment: Qt.AlignVCenter
                radius: root.icon_radius
                color: Theme.accent_wash_strong

                PathIcon {
                    x: 11
                    y: 11
                    width: 22
                    height: 22
                    commands: Icons.share_screen
                    color: Theme.accent
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: Theme.space_025

                CaptionText {
                    objectName: "header"
                    Layout.fillWidth: true
                    text: "ДЕМОНСТРАЦИЯ ЭКРАНА"
                    font.pixelSize: Theme.font_badge
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.6
                    color: Theme.accent
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                TitleText {
                    objectName: "peer_name"
                    Layout.fillWidth: true
                    text: root.toast.peer_name
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                BodyText {
                    objectName: "line"
                    Layout.fillWidth: true
                    text: "показывает вам свой экран"
                    elide: Text.ElideRight
                    color: Theme.text_secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Rectangle {
                objectName: "watch"
                Layout.preferredWidth: Math.ceil(watch_label.implicitWidth) + 28
                Layout.preferredHeight: 36
                Layout.alignment: Qt.AlignVCenter
                radius: Theme.radius_badge
                color: watch_touch.pressed ? Theme.accent_pressed : watch_touch.containsMouse ? Theme.accent_hover : Theme.accent
                Accessible.role: Accessible.Button
                Accessible.name: "Смотреть"

                BodyText {
                    id: watch_label
                    anchors.centerIn: parent
                    text: "Смотреть"
                    font.pixelSize: Theme.font_default
                    font.weight: Font.DemiBold
                    color: Theme.on_accent
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ClickArea {
                    id: watch_touch
                    objectName: "watch_touch"
                    onClicked: root.toast.watch()
                }
            }

            Item {
                Layout.preferredWidth: 26
                Layout.fillHeight: true

                Rectangle {
                    objectName: "close"
                    width: 26
                    height: 26
                    radius: root.close_radius
                    color: close_touch.containsMouse ? Theme.surface_hover : "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Закрыть"

                    PathIcon {
                        x: 6
                        y: 6
                        width: 14
                        height: 14
                        commands: Icons.close
                        color: Theme.text_secondary
                    }
                    ClickArea {
                        id: close_touch
                        objectName: "close_touch"
                        onClicked: root.toast.dismiss()
                    }
                }
            }
        }
    }
}
