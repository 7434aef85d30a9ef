import QtQuick
import Zavlink.Ui

// The amber answer button of the question windows: 52 high, label centred.
Rectangle {
    id: root

    property string text: ""

    signal clicked

    implicitWidth: label.implicitWidth
    implicitHeight: 52
    radius: Theme.radius_150
    color: area.pressed ? Theme.accent_pressed : area.containsMouse ? Theme.accent_hover : Theme.accent

    Behavior on color  {
        ColorAnimation {
            duration: Theme.duration_press
            easing.type: Easing.Linear
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: root.text

    TitleText {
        id: label

        objectName: "label"
        anchors.centerIn: parent
        height: 52
        text: root.text
        color: Theme.on_accent
        verticalAlignment: Text.AlignVCenter

        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }

    ClickArea {
        id: area

        objectName: "area"
        onClicked: root.clicked()
    }
}
