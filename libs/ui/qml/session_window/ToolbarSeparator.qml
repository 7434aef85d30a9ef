import QtQuick
import Zavlink.Ui

// The thin upright line between the toolbar's button groups.
Item {
    width: 9
    height: 44

    Rectangle {
        x: 4
        y: 10
        width: 1
        height: 24
        color: Theme.border
    }
}
