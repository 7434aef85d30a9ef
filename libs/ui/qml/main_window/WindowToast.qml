import QtQuick
import Zavlink.Ui

// A short status message in a pill near the bottom of the window: 40 high,
// its text 18 px from either end, its bottom 24 px above the window's bottom,
// centred `centre_shift` right of the window's middle. It takes no pointer input.
Item {
    id: root

    property string text: ""
    property real centre_shift: 0

    Rectangle {
        objectName: "toast_pill"
        width: label.implicitWidth + 36
        height: 40
        x: (root.width - width) / 2 + root.centre_shift
        y: root.height - 64
        radius: height / 2
        color: Theme.surface_pressed
        border.width: 1
        border.color: Theme.border_hover

        BodyText {
            id: label

            objectName: "toast_text"
            anchors.centerIn: parent
            text: root.text
            color: Theme.text
            maximumLineCount: 1

            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
    }
}
