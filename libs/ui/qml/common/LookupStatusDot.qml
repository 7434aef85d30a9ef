import QtQuick
import Zavlink.Ui

// The 6-px dot left of a lookup's status text, in the status colour.
Item {
    id: root

    property color dot_color: Theme.text_muted

    implicitWidth: 6
    implicitHeight: 6

    Rectangle {
        objectName: "lookup_dot"
        x: 0
        y: Math.max(root.height - 6, 0) / 2
        width: 6
        height: 6
        radius: height / 2
        color: root.dot_color
    }
}
