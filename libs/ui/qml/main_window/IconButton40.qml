import QtQuick
import Zavlink.Ui

// A square 40-px icon button of the fallback-code box.
Rectangle {
    id: root

    property string commands: ""
    property string accessible_label: ""

    signal clicked

    implicitWidth: 40
    implicitHeight: 40
    radius: Theme.radius_100
    color: area.pressed ? Theme.surface_raised : area.containsMouse ? Theme.surface_hover : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: root.accessible_label
    Accessible.onPressAction: root.clicked()

    PathIcon {
        x: 11.5
        y: 11.5
        width: 17
        height: 17
        commands: root.commands
        color: area.containsMouse ? Theme.text : Theme.text_secondary
    }

    ClickArea {
        id: area

        objectName: "button_area"
        onClicked: root.clicked()
    }

    TabStop {
        element_radius: Theme.radius_100
        onActivated: root.clicked()
    }
}
