import QtQuick
import Zavlink.Ui

// An on/off switch of the panel and the picker: a 40 × 22 amber track when
// on, grey when off, a knob that slides across; grey and inert while not
// usable. A click only reports: the user flips its own property first.
Rectangle {
    id: root

    property bool on: false
    property bool usable: true

    signal clicked

    implicitWidth: 40
    implicitHeight: 22
    radius: height / 2
    color: !usable ? Theme.surface_raised : on ? Theme.accent : Theme.surface_pressed
    Accessible.role: Accessible.CheckBox
    Accessible.checked: on

    Behavior on color  {
        ColorAnimation {
            duration: Theme.duration_question_switch
        }
    }

    Rectangle {
        objectName: "knob"
        x: root.on ? 21 : 3
        y: 3
        width: 16
        height: 16
        radius: height / 2
        color: !root.usable ? Theme.text_disabled : root.on ? Theme.on_accent : Theme.text_body

        Behavior on x  {
            NumberAnimation {
                duration: Theme.duration_question_switch
                easing.type: Easing.OutQuad
            }
        }
    }

    MouseArea {
        objectName: "touch"
        anchors.fill: parent
        enabled: root.usable
        cursorShape: root.usable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }
}
