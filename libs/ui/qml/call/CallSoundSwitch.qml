import QtQuick
import Zavlink.Ui

// The 40 × 22 switch of a call's sound settings; a click reports the
// negated value, which the owner stores (`checked` stays bound to the owner's).
Rectangle {
    id: root

    property bool checked: true
    property string label: ""

    signal toggled(bool checked)

    width: 40
    height: 22
    radius: height / 2
    color: checked ? Theme.accent : Theme.surface_pressed

    Accessible.role: Accessible.CheckBox
    Accessible.name: root.label
    Accessible.checkable: true
    Accessible.checked: root.checked

    Rectangle {
        objectName: "knob"
        x: root.checked ? 21 : 3
        y: 3
        width: 16
        height: 16
        radius: height / 2
        color: root.checked ? Theme.on_accent : Theme.text_body

        Behavior on x  {
            NumberAnimation {
                duration: Theme.duration_call_switch
                // The ease-out curve (0, 0, 0.58, 1).
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
            }
        }
    }

    MouseArea {
        objectName: "area"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.toggled(!root.checked)
    }
}
