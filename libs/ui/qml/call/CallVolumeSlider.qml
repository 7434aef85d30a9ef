import QtQuick
import Zavlink.Ui

// A call's volume slider, 0 … 200 %: the knob follows the pointer from the
// press on and snaps to 100 % near the middle. Every step reports the value,
// changed or not; the owner stores it (`value` stays bound to the owner's).
Item {
    id: root

    property real value: 1.0
    property string label: ""
    property string value_text: ""
    readonly property bool pressed: area.pressed
    readonly property real fraction: Math.max(0, Math.min(1, value / 2))

    signal slider_changed(real value)

    implicitHeight: 24
    height: 24

    Accessible.role: Accessible.Slider
    Accessible.name: root.label
    Accessible.description: root.value_text

    function step(x) {
        const v = CallViewMath.slider_volume(x, root.width);
        if (v !== undefined)
            root.slider_changed(v);
    }

    Rectangle {
        objectName: "track"
        y: 10
        width: root.width
        height: 4
        radius: height / 2
        color: Theme.surface_pressed

        Rectangle {
            objectName: "fill"
            width: root.fraction * root.width
            height: 4
            radius: height / 2
            color: Theme.accent
        }
        Rectangle {
            objectName: "centre_mark"
            x: root.width / 2 - 1
            y: -3
            width: 2
            height: 10
            color: Theme.surface_pressed
        }
    }

    Rectangle {
        objectName: "knob"
        x: root.fraction * (root.width - 16)
        y: 4
        width: 16
        height: 16
        radius: height / 2
        color: area.pressed ? Theme.accent_text : Theme.text
    }

    MouseArea {
        id: area

        objectName: "area"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        cursorShape: Qt.PointingHandCursor
        onPressed: mouse => root.step(mouse.x)
        onPositionChanged: mouse => {
            if (pressed)
                root.step(mouse.x);
        }
    }
}
