import QtQuick
import Zavlink.Ui

// The footer strip of a contact dialog, inside the panel's border: darker,
// a hairline on top, rounded like the panel at the bottom, its buttons (the
// children) in a row at the right end.
Item {
    id: root

    default property alias buttons: row.data

    height: 76

    Rectangle {
        anchors.fill: parent
        radius: Theme.radius_225 - 1
        color: Theme.surface_overlay
    }
    Rectangle {
        width: root.width
        height: root.height / 2
        color: Theme.surface_overlay
    }
    Rectangle {
        width: root.width
        height: 1
        color: Theme.border_subtle
    }

    Row {
        id: row

        x: root.width - 23 - width
        y: Theme.space_200
        spacing: Theme.space_100
    }
}
