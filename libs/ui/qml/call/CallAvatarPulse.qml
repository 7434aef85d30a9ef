pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// Two rings that grow out of the 132 px avatar and fade: filled discs while
// the peer's phone rings, thin outlines while somebody speaks. Their phase
// is the window clock's, so a ring made anew continues in step.
Item {
    id: root

    property bool calling: false
    readonly property real clock: AnimationClock.ms

    width: 132
    height: 132

    Component.onCompleted: AnimationClock.hold()
    Component.onDestruction: AnimationClock.release()

    Repeater {
        model: 2
        delegate: Item {
            id: ring

            required property int index
            readonly property real diameter: CallViewMath.pulse_ring_diameter(root.clock, index, root.calling)

            objectName: "ring" + index
            x: (132 - diameter) / 2
            y: x
            width: diameter
            height: diameter
            opacity: CallViewMath.pulse_ring_opacity(root.clock, index, root.calling)

            Rectangle {
                anchors.fill: parent
                radius: ring.diameter / 2
                color: root.calling ? Theme.accent : "transparent"
                border.width: root.calling ? 0 : 2
                border.color: Theme.accent
            }
        }
    }
}
