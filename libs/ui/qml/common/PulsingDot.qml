import QtQuick
import Zavlink.Ui

// Live indicator: a dot whose halo swells and fades while `active`. The pulse
// timer flips `phase` every 700 ms; the halo's 1100 ms animation is retargeted
// by each flip, so it never settles.
Item {
    id: root

    property bool active: true
    property real size: 8
    property color color: Theme.in_call
    property bool phase: false
    property real halo_size: phase ? size * 2.6 : size

    implicitWidth: size
    implicitHeight: size

    Behavior on halo_size  {
        NumberAnimation {
            duration: Theme.duration_pulse
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
    }

    Timer {
        objectName: "pulse_timer"
        interval: 700
        repeat: true
        running: root.active
        onTriggered: root.phase = !root.phase
    }

    Item {
        objectName: "halo_layer"
        anchors.fill: parent
        opacity: root.phase ? 0 : 0.5

        Behavior on opacity  {
            NumberAnimation {
                duration: Theme.duration_pulse
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
            }
        }

        Rectangle {
            objectName: "halo"
            x: (root.size - root.halo_size) / 2
            y: x
            width: root.halo_size
            height: root.halo_size
            radius: root.halo_size / 2
            color: root.color
        }
    }

    Item {
        objectName: "dot_layer"
        anchors.fill: parent
        opacity: root.phase ? 0.45 : 1

        Behavior on opacity  {
            NumberAnimation {
                duration: Theme.duration_pulse_core
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
        }

        Rectangle {
            objectName: "dot"
            width: root.size
            height: root.size
            radius: root.size / 2
            color: root.color
        }
    }
}
