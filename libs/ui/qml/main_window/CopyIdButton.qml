import QtQuick
import Zavlink.Ui

// The 44-px button beside this computer's ID that copies it and briefly
// turns green.
Item {
    id: root

    property bool copied: false

    signal clicked

    implicitWidth: 44
    implicitHeight: 44

    Rectangle {
        objectName: "copy_face"
        y: Math.max(0, (root.height - 44) / 2)
        width: 44
        height: 44
        radius: Theme.radius_125
        border.width: 1
        border.color: Theme.border
        color: area.pressed ? Theme.surface_raised : area.containsMouse ? Theme.surface_hover : "transparent"

        Accessible.role: Accessible.Button
        Accessible.name: root.copied ? "ID скопирован" : "Скопировать ID"
        Accessible.onPressAction: root.clicked()

        PathIcon {
            objectName: "copy_icon"
            x: 13
            y: 13
            width: 18
            height: 18
            commands: Icons.copy
            color: root.copied ? Theme.success_text : area.containsMouse ? Theme.text : Theme.text_secondary
        }

        ClickArea {
            id: area

            objectName: "copy_area"
            onClicked: root.clicked()
        }
    }
}
