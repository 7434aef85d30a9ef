import QtQuick
import Zavlink.Ui

// A round button of the picture-in-picture strip: an icon on a dark disc
// (red for ending the call); hidden buttons keep no pointer area.
Rectangle {
    id: root

    readonly property color disc_fill: Qt.alpha(Theme.surface, 217 / 255)
    readonly property color disc_hover: Qt.alpha(Theme.surface_pressed, 242 / 255)

    property bool shown: true
    property bool danger: false
    property string icon: ""
    property color icon_color: Theme.text
    property string label: ""
    readonly property bool hovered: shown && touch.containsMouse

    signal clicked

    implicitWidth: 34
    implicitHeight: 34
    width: 34
    height: 34
    radius: height / 2
    visible: shown
    color: root.danger ? (root.hovered ? Theme.error_hover : Theme.error) : (root.hovered ? root.disc_hover : root.disc_fill)
    Accessible.role: Accessible.Button
    Accessible.name: root.label

    ClickArea {
        id: touch

        enabled: root.shown
        onClicked: root.clicked()
    }

    PathIcon {
        x: 9
        y: 9
        width: 16
        height: 16
        commands: root.icon
        color: root.icon_color
    }
}
