import QtQuick
import Zavlink.Ui

// One action of a message's menu; `danger` draws it red.
Rectangle {
    id: root

    property string label: ""
    property bool danger: false

    signal chosen

    width: 182
    height: 34
    radius: Theme.radius_100
    color: area.containsMouse ? Theme.surface_hover : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: root.label

    ClickArea {
        id: area

        onClicked: root.chosen()
    }

    BodyText {
        x: Theme.space_150
        height: 34
        verticalAlignment: Text.AlignVCenter
        text: root.label
        color: root.danger ? Theme.error_text : Theme.text
    }
}
