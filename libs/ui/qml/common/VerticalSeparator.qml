import QtQuick
import Zavlink.Ui

// A thin vertical rule between groups of buttons: a 13-wide slot whose height
// the embedding gives, with a 1 × 24 line centred in it.
Item {
    implicitWidth: 13
    width: 13

    Rectangle {
        objectName: "line"
        x: 6
        y: (parent.height - 24) / 2
        width: 1
        height: 24
        color: Theme.border
    }
}
