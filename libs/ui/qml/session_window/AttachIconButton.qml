import QtQuick
import Zavlink.Ui

// The square attach button of the session chat's input row.
Rectangle {
    id: root

    property string icon: ""
    property string label: ""

    signal clicked()

    implicitWidth: 44
    implicitHeight: 44
    radius: 10
    border.width: 1
    border.color: "#2A2E35"
    color: area.pressed ? "#2A2E35" : area.containsMouse ? "#22262C" : "#1E2126"

    Accessible.role: Accessible.Button
    Accessible.name: root.label

    MouseArea {
        id: area

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    PathIcon {
        x: 13
        y: 13
        width: 18
        height: 18
        commands: root.icon
    }
}
