import QtQuick
import Zavlink.Ui

// The amber square on a received file that opens the folder holding it.
Rectangle {
    id: root

    signal clicked

    objectName: "open_folder"
    width: 32
    height: 32
    radius: Theme.radius_100
    color: area.containsMouse ? Theme.accent_hover : Theme.accent
    Accessible.role: Accessible.Button
    Accessible.name: "Открыть папку с файлом"

    PathIcon {
        x: 9
        y: 9
        width: 14
        height: 14
        stroke_width: 2.4
        color: Theme.call_on_accent
        commands: Icons.call_folder
    }

    ClickArea {
        id: area

        onClicked: root.clicked()
    }
}
