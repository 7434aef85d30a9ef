import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zavlink.Ui

// The share toast: a frameless card on top of everything saying that the
// peer shows a screen. A click anywhere on it watches; the cross only
// dismisses. The amber frame changes shade with every new notice.
UiWindowRoot {
    id: root

    required property ShareToastFacade toast

    title: "Zavlink — собеседник показывает экран"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 420
    height: 96
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 96
    maximumHeight: 96
    color: toast.alert_phase ? Theme.panel_frame_flash : Theme.accent
    font.pixelSize: Theme.font_default

    Rectangle {
        objectName: "body"
        x: 2
        y: 2
        width: 416
        height: 92
        color: card_touch.containsMouse ? Theme.share_toast_hover : Theme.panel

        MouseArea {
            id: card_touch
            objectName: "card_touch"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.toast.watch()
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 8
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 12

            Rectangle {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                Layout.alignment: Qt.AlignVCenter
                radius: Theme.radius_toast_icon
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
                spacing: 2

                T.Label {
                    objectName: "header"
                    Layout.fillWidth: true
                    text: "ДЕМОНСТРАЦИЯ ЭКРАНА"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.font_badge
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.6
                    color: Theme.accent
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                T.Label {
                    objectName: "peer_name"
                    Layout.fillWidth: true
                    text: root.toast.peer_name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.font_large
                    font.weight: Font.DemiBold
                    color: Theme.text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                T.Label {
                    objectName: "line"
                    Layout.fillWidth: true
                    text: "показывает вам свой экран"
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.font_body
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

                T.Label {
                    id: watch_label
                    anchors.centerIn: parent
                    text: "Смотреть"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.font_default
                    font.weight: Font.DemiBold
                    color: Theme.on_accent
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                MouseArea {
                    id: watch_touch
                    objectName: "watch_touch"
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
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
                    radius: Theme.radius_toast_close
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
                    MouseArea {
                        id: close_touch
                        objectName: "close_touch"
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.toast.dismiss()
                    }
                }
            }
        }
    }
}
