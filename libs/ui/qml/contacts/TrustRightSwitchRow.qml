import QtQuick
import Zavlink.Ui

// One right of a trusted device with its switch; a click flips `checked`
// and then raises `toggled` with the new state.
Item {
    id: root

    property string text: ""
    property bool checked: false

    signal toggled(bool checked)

    function flip() {
        root.checked = !root.checked;
        root.toggled(root.checked);
    }

    implicitHeight: 36

    Text {
        width: Math.max(0, root.width - 60)
        height: root.height
        text: root.text
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        font.family: Theme.family_sans
        font.pixelSize: Theme.font_default
        color: Theme.text
    }

    Rectangle {
        objectName: "track"
        x: root.width - 48
        y: (root.height - 28) / 2
        width: 48
        height: 28
        radius: 14
        color: root.checked ? Theme.accent : Theme.track_off
        Behavior on color  {
            ColorAnimation {
                duration: Theme.duration_switch
            }
        }

        Accessible.role: Accessible.CheckBox
        Accessible.name: root.text
        Accessible.checkable: true
        Accessible.checked: root.checked
        Accessible.onPressAction: root.flip()

        Rectangle {
            objectName: "knob"
            x: root.checked ? 23 : 3
            y: 3
            width: 22
            height: 22
            radius: 11
            color: root.checked ? Theme.on_accent : Theme.text_muted
            Behavior on x  {
                NumberAnimation {
                    duration: Theme.duration_switch
                    easing.type: Easing.OutQuad
                }
            }
        }

        MouseArea {
            objectName: "area"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.flip()
        }

        TabStop {
            element_radius: 14
            onActivated: root.flip()
        }
    }
}
