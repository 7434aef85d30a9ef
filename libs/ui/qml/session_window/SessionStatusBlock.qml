import QtQuick
import Zavlink.Ui

// The header's way back to the main window: the brand and, unless compact, its name.
Rectangle {
    id: root

    property bool compact: false

    signal clicked

    implicitWidth: compact ? 44 : row.implicitWidth + 24
    implicitHeight: 44
    radius: Theme.radius_125
    color: touch.pressed ? Theme.surface_pressed : touch.containsMouse ? Theme.surface_raised : "transparent"
    border.width: 1
    border.color: Theme.border_subtle
    Accessible.role: Accessible.Button
    Accessible.name: "Главное окно Zavlink"

    Row {
        id: row
        x: root.compact ? 13 : 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.space_100
        PathIcon {
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.text_body
            commands: Icons.session_home
        }
        BodyText {
            visible: !root.compact
            anchors.verticalCenter: parent.verticalCenter
            text: "Главное окно"
        }
    }
    ClickArea {
        id: touch
        onClicked: root.clicked()
    }
}
