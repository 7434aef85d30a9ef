import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The remote-control switch "Мышь и клавиатура": its position is the
// panel's `control_enabled`; a click flips it first and then tells the
// controller. Grey and inert while no session was granted control.
Item {
    id: root

    required property SessionPanelFacade panel
    readonly property bool switched_on: panel.control_enabled
    readonly property bool usable: panel.control_granted

    implicitWidth: 40
    implicitHeight: 22
    Layout.preferredWidth: 40
    Layout.minimumWidth: 40
    Layout.maximumWidth: 40
    Layout.fillHeight: true

    Rectangle {
        id: track
        objectName: "track"
        y: Math.max(0, (root.height - 22) / 2)
        width: 40
        height: 22
        radius: height / 2
        color: !root.usable ? Theme.surface_raised : root.switched_on ? Theme.accent : Theme.surface_pressed
        Accessible.role: Accessible.CheckBox
        Accessible.name: "Мышь и клавиатура"
        Accessible.checked: root.switched_on

        Behavior on color  {
            ColorAnimation {
                duration: Theme.duration_question_switch
            }
        }

        Rectangle {
            objectName: "knob"
            x: root.switched_on ? 21 : 3
            y: 3
            width: 16
            height: 16
            radius: height / 2
            color: !root.usable ? Theme.text_disabled : root.switched_on ? Theme.on_accent : Theme.text_body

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
            onClicked: {
                root.panel.control_enabled = !root.panel.control_enabled;
                root.panel.set_control_enabled_requested(root.panel.control_enabled);
            }
        }
    }
}
