import QtQuick
import Zavlink.Ui

// The host's owner took the mouse: the picture dims, an orange frame pulses
// around it and a card says the viewer's input is paused. Over a narrow
// picture the card reaches past its sides, within the screen area; where
// that is narrower than the card's lines they wrap, and the card grows down.
Item {
    id: root

    // The picture is dimmed a little while control is paused.
    readonly property color picture_dim: Qt.alpha(Theme.surface_backdrop, 0x33 / 255)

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
        color: root.picture_dim
    }
    Item {
        objectName: "pulse"
        anchors.fill: parent
        opacity: root.pulse

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 6
            border.color: Theme.warning_border
            anchors.margins: -3
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: 3
            border.color: Theme.warning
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
            width: Math.max(minimum, Math.min(preferred, root.win.fit_width - 32))
            height: Math.max(56, Math.min(title.implicitHeight + 2 + body.implicitHeight + 22, root.height - 32))
            x: (root.width - 32 - width) / 2
            color: Theme.surface_overlay_card
            border.width: 1
            border.color: Theme.warning
            radius: Theme.radius_175

            Rectangle {
                x: 14
                y: 11 + Math.max(0, card.height - 22 - 34) / 2
                width: 34
                height: 34
                radius: height / 2
                color: Theme.warning_wash
                PathIcon {
                    x: 8
                    y: 8
                    color: Theme.warning
                    commands: Icons.session_hand
                }
            }
            Column {
                x: 14 + 34 + 12
                anchors.verticalCenter: parent.verticalCenter
                width: card.width - x - 18
                spacing: Theme.space_025
                TitleText {
                    id: title
                    objectName: "title"
                    width: parent.width
                    text: "Владелец компьютера взял управление"
                    wrapMode: Text.Wrap
                }
                CaptionText {
                    id: body
                    objectName: "body"
                    width: parent.width
                    text: "Ваши мышь и клавиатура на паузе. Управление вернётся само, когда он отпустит мышь."
                    color: Theme.text_secondary
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
