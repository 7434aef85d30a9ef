import QtQuick
import Zavlink.Ui

// The 32 × 32 button that collapses or expands the navigation column.
Rectangle {
    id: root

    property string icon: ""
    property string label: ""

    signal clicked

    width: 32
    height: 32
    radius: Theme.radius_100
    color: area.pressed ? Theme.surface_raised : area.containsMouse ? Theme.surface_hover : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: root.label
    Accessible.onPressAction: root.clicked()

    ClickArea {
        id: area

        objectName: "area"
        onClicked: root.clicked()
    }

    PathIcon {
        x: 7.5
        y: 7.5
        width: 17
        height: 17
        commands: root.icon
        color: area.containsMouse ? Theme.text : Theme.text_secondary
    }
}
