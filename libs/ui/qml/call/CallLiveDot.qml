pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// Four bars that bounce like a level meter while `active` and stand in a
// fixed low pattern otherwise. The wave follows the window's clock, so every
// live dot on screen moves in step.
Item {
    id: root

    property color color: Theme.in_call
    property real size: 14
    property bool active: false
    readonly property real clock: active ? AnimationClock.ms : 0

    implicitWidth: 18
    implicitHeight: size

    Component.onCompleted: AnimationClock.hold()
    Component.onDestruction: AnimationClock.release()

    Row {
        x: (root.width - 18) / 2
        height: root.height
        spacing: Theme.space_025

        Repeater {
            model: 4
            delegate: Item {
                id: cell

                required property int index

                width: 3
                height: root.height

                Rectangle {
                    objectName: "bar" + cell.index
                    width: 3
                    height: root.size * CallViewMath.live_bar_factor(root.clock, cell.index, root.active)
                    y: Math.max(root.height - height, 0) / 2
                    radius: 1.5
                    color: root.color
                }
            }
        }
    }
}
