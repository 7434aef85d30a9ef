import QtQuick
import Zavlink.Ui

// The six-dot drag grip of the panel's layouts: two columns of three round
// 3 px dots on a 6 px pitch; the body under it takes the drag.
Item {
    implicitWidth: 10
    implicitHeight: 18
    width: 10
    height: 18

    Repeater {
        model: 6

        Rectangle {
            required property int index
            objectName: "grip_dot"
            x: 1 + (index % 2) * 6
            y: 1 + Math.floor(index / 2) * 6
            width: 3
            height: 3
            radius: 1.5
            color: Theme.text_muted
        }
    }
}
