import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The magnification of a zoomed picture and the button that resets it.
Rectangle {
    id: root

    property real zoom: 1

    signal reset

    implicitWidth: text.implicitWidth + 40
    implicitHeight: 28
    radius: 14
    color: Theme.overlay_badge
    border.width: 1
    border.color: Theme.border_subtle

    T.Label {
        id: text
        objectName: "text"
        x: 10
        height: 28
        verticalAlignment: Text.AlignVCenter
        text: Math.round(root.zoom * 100) + " % · Ctrl + колёсико"
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_small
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
        MouseArea {
            id: reset_area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.reset()
        }
    }
}
