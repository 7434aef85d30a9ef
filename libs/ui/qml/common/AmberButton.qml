import QtQuick
import Zavlink.Ui

// The amber action button of the session window's overlays: a fixed-size
// face that lightens on hover and darkens while pressed.
Item {
    id: root

    property string label: ""
    property real face_width: 210
    property real face_height: 40
    property real font_size: Theme.font_large

    signal clicked

    implicitWidth: face_width
    implicitHeight: face_height

    Rectangle {
        objectName: "face"
        width: root.face_width
        height: root.face_height
        radius: Theme.radius_150
        color: touch.pressed ? Theme.accent_pressed : touch.containsMouse ? Theme.accent_hover : Theme.accent
        Behavior on color  {
            ColorAnimation {
                duration: Theme.duration_press
                easing.type: Easing.Linear
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: root.label

        TitleText {
            anchors.fill: parent
            text: root.label
            font.pixelSize: root.font_size
            color: Theme.on_accent
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        ClickArea {
            id: touch
            objectName: "touch"
            onClicked: root.clicked()
        }
    }
}
