import QtQuick
import Zavlink.Ui

// The 48 × 28 switch of an on/off row: amber with the knob on the right
// while `checked`, grey with it on the left otherwise. A click, Space, Enter
// or an assistive action raises `flipped`; the row changes `checked`.
Rectangle {
    id: root

    property bool checked: false
    property string accessible_name: ""
    // A soft shadow under the knob.
    property bool knob_shadow: false
    // How the knob moves across.
    property int knob_easing: Easing.OutQuad
    property var knob_curve: []

    signal flipped

    objectName: "track"
    width: 48
    height: 28
    radius: height / 2
    color: root.checked ? Theme.accent : Theme.surface_pressed

    Behavior on color  {
        ColorAnimation {
            duration: Theme.duration_switch
        }
    }

    Accessible.role: Accessible.CheckBox
    Accessible.name: root.accessible_name
    Accessible.checkable: true
    Accessible.checked: root.checked
    Accessible.onPressAction: root.flipped()
    Accessible.onToggleAction: root.flipped()

    Rectangle {
        objectName: "knob_shadow"
        visible: root.knob_shadow
        x: knob.x
        y: knob.y + 1
        width: 22
        height: 22
        radius: height / 2
        color: Theme.shadow
        opacity: 0.5
    }

    Rectangle {
        id: knob

        objectName: "knob"
        x: root.checked ? 23 : 3
        y: 3
        width: 22
        height: 22
        radius: height / 2
        color: root.checked ? Theme.on_accent : Theme.text_muted

        Behavior on x  {
            NumberAnimation {
                duration: Theme.duration_switch
                easing.type: root.knob_easing
                easing.bezierCurve: root.knob_curve
            }
        }
    }

    MouseArea {
        objectName: "area"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.flipped()
    }

    TabStop {
        element_radius: 14
        onActivated: root.flipped()
    }
}
