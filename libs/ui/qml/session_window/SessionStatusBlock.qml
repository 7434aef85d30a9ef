import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The header's way back to the main window: the brand and, unless compact, its name.
Rectangle {
    id: root

    property bool compact: false

    signal clicked

    implicitWidth: compact ? 44 : row.implicitWidth + 24
    implicitHeight: 44
    radius: Theme.radius_control
    color: touch.pressed ? Theme.surface_pressed : touch.containsMouse ? Theme.surface_raised : "transparent"
    border.width: 1
    border.color: Theme.border_subtle
    Accessible.role: Accessible.Button
    Accessible.name: "Главное окно Zavlink"

    Row {
        id: row
        x: root.compact ? 13 : 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        PathIcon {
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.text_body
            commands: Icons.session_home
        }
        T.Label {
            visible: !root.compact
            anchors.verticalCenter: parent.verticalCenter
            text: "Главное окно"
            textFormat: Text.PlainText
            font.pixelSize: Theme.font_body
            color: Theme.text_body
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
