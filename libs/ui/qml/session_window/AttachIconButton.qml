import QtQuick
import Zavlink.Ui

// The square attach button of the session chat's input row.
Rectangle {
    id: root

    property string icon: ""
    property string label: ""

    signal clicked

    implicitWidth: 44
    implicitHeight: 44
    radius: Theme.radius_125
    border.width: 1
    border.color: Theme.border
    color: area.pressed ? Theme.surface_pressed : area.containsMouse ? Theme.surface_hover : Theme.surface_raised

    Accessible.role: Accessible.Button
    Accessible.name: root.label

    ClickArea {
        id: area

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
