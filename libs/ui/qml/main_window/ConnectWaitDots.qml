pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// Three dots of which one is lit; the lit dot moves one place right every
// 320 ms and wraps round, for as long as the indicator exists.
Item {
    id: root

    property int active_dot: 0
    property int interval: 320

    implicitWidth: 31
    implicitHeight: 8
    width: 31
    height: 8

    Timer {
        objectName: "dots_timer"
        interval: root.interval
        repeat: true
        running: true
        onTriggered: root.active_dot = (root.active_dot + 1) % 3
    }

    Repeater {
        model: 3

        IndicatorDot {
            required index

            objectName: "dot_" + index
            x: index * 12
            current: root.active_dot
        }
    }
}
