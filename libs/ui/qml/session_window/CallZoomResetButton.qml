import QtQuick
import Zavlink.Ui

// The magnification of a zoomed picture and the button that resets it.
Rectangle {
    id: root

    readonly property color badge_fill: Qt.alpha(Theme.surface_overlay, 0.9)

    property real zoom: 1

    signal reset

    implicitWidth: text.implicitWidth + 40
    implicitHeight: 28
    radius: implicitHeight / 2
    color: root.badge_fill
    border.width: 1
    border.color: Theme.border_subtle

    CaptionText {
        id: text
        objectName: "text"
        x: 10
        height: 28
        verticalAlignment: Text.AlignVCenter
        text: Math.round(root.zoom * 100) + " % · Ctrl + колёсико"
        color: Theme.text
    }
    Item {
        objectName: "reset"
        x: root.width - 26
        y: 4
        width: 20
        height: 20
        Accessible.role: Accessible.Button
        Accessible.name: "Вернуть масштаб по размеру окна"
        PathIcon {
            anchors.centerIn: parent
            width: 14
            height: 14
            color: reset_area.containsMouse ? Theme.accent : Theme.text_body
            commands: Icons.close
        }
        ClickArea {
            id: reset_area
            onClicked: root.reset()
        }
    }
}
