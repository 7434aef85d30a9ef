import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The host's owner took the mouse: the picture dims, an orange frame pulses
// around it and a card says the viewer's input is paused.
Item {
    id: root

    required property SessionWindowFacade win
    // The animation clock in ms; the pulse repeats every 2200 ms.
    property real clock_ms
    readonly property real pulse: 0.45 + 0.55 * (0.5 - 0.5 * Math.cos(clock_ms * 0.1636 * Math.PI / 180))

    x: (win.fit_width - win.picture_width) / 2
    y: (win.fit_height - win.picture_height) / 2
    width: win.picture_width
    height: win.picture_height

    NumberAnimation on clock_ms  {
        from: 0
        to: 2200 * 1000
        duration: 2200 * 1000
        loops: Animation.Infinite
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.screen_dim
    }
    Item {
        objectName: "pulse"
        anchors.fill: parent
        opacity: root.pulse

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 6
            border.color: Theme.attention_border
            anchors.margins: -3
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 3
            border.color: Theme.attention
        }
    }
    Item {
        x: 16
        y: 16
        width: root.width - 32
        height: card.height

        Rectangle {
            id: card
            objectName: "card"
            readonly property real preferred: 14 + 34 + 12 + Math.max(title.implicitWidth, body.implicitWidth) + 18
            readonly property real minimum: 14 + 34 + 12 + 18
            width: Math.max(minimum, Math.min(preferred, root.width - 32))
            height: Math.max(56, Math.min(title.implicitHeight + 2 + body.implicitHeight + 22, root.height - 32))
            x: Math.max(0, root.width - 32 - width) / 2
            color: Theme.overlay_card
            border.width: 1
            border.color: Theme.attention
            radius: Theme.radius_panel

            Rectangle {
                x: 14
                y: 11 + Math.max(0, card.height - 22 - 34) / 2
                width: 34
                height: 34
                radius: 17
                color: Theme.attention_wash
                PathIcon {
                    x: 8
                    y: 8
                    color: Theme.attention
                    commands: Icons.session_hand
                }
            }
            Column {
                x: 14 + 34 + 12
                anchors.verticalCenter: parent.verticalCenter
                width: card.width - x - 18
                spacing: 2
                T.Label {
                    id: title
                    width: parent.width
                    text: "Владелец компьютера взял управление"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.font_large
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                T.Label {
                    id: body
                    width: parent.width
                    text: "Ваши мышь и клавиатура на паузе. Управление вернётся само, когда он отпустит мышь."
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.font_small
                    color: Theme.text_secondary
                }
            }
        }
    }
}
