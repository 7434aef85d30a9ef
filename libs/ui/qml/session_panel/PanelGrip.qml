import QtQuick
import Zavlink.Ui

// The six-dot drag grip of the panel's layouts (10 × 18): two columns of
// three dots; the body under it takes the drag.
Item {
    implicitWidth: 10
    implicitHeight: 18
    width: 10
    height: 18

    Repeater {
        model: 6

        Rectangle {
            required property int index
            x: (index % 2) * 6
            y: Math.floor(index / 2) * 7
            width: 4
            height: 4
            radius: height / 2
            color: Theme.text_disabled
        }
    }
}
