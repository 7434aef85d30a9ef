import QtQuick
import Zavlink.Ui

// The header's way back to the main window: the brand and, unless compact, its name.
Rectangle {
    id: root

    property bool compact: false

    signal clicked()

    implicitWidth: compact ? 44 : row.implicitWidth + 24
    implicitHeight: 44
    radius: 10
    color: touch.pressed ? "#2A2E35" : touch.containsMouse ? "#1E2126" : "transparent"
    border.width: 1
    border.color: "#22262C"
    Accessible.role: Accessible.Button
    Accessible.name: "Главное окно Zavlink"

    Row {
        id: row
        x: root.compact ? 13 : 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        PathIcon {
            anchors.verticalCenter: parent.verticalCenter
            color: "#C9CDD2"
            commands: "M3 10l9-7 9 7v10a1 1 0 0 1-1 1h-5v-6h-6v6H4a1 1 0 0 1-1-1z"
        }
        Text {
            visible: !root.compact
            anchors.verticalCenter: parent.verticalCenter
            text: "Главное окно"
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: "#C9CDD2"
        }
    }
    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
