import QtQuick
import Zavlink.Ui

// Live indicator: a dot whose halo swells and fades while `active`. `phase`
// flips every 700 ms of the window's clock from the moment the dot started
// pulsing; the halo's 1100 ms animation is retargeted by each flip, so it
// never settles. Stopping keeps the phase reached.
Item {
    id: root

    property bool active: true
    property real size: 8
    property color color: Theme.in_call
    property bool phase: false
    property real halo_size: phase ? size * 2.6 : size

    // When the rhythm began and the phase it began with.
    property real pulse_since: 0
    property bool phase_at_start: false
    property bool holding: false

    function follow_active() {
        if (root.active === root.holding)
            return;
        root.holding = root.active;
        if (root.active) {
            root.pulse_since = AnimationClock.ms;
            root.phase_at_start = root.phase;
            AnimationClock.hold();
        } else {
            AnimationClock.release();
        }
    }

    onActiveChanged: follow_active()
    Component.onCompleted: follow_active()
    Component.onDestruction: {
        if (root.holding)
            AnimationClock.release();
    }

    implicitWidth: size
    implicitHeight: size

    Behavior on halo_size  {
        NumberAnimation {
            duration: Theme.duration_pulse
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
    }

    Connections {
        target: AnimationClock
        enabled: root.holding

        function onMs_changed() {
            root.phase = CallViewMath.pulse_lit(AnimationClock.ms, root.pulse_since, root.phase_at_start);
        }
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
