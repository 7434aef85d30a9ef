import QtQuick
import Zavlink.Ui

// A contact's address in monospace with a copy icon after it; a click asks
// for a copy (`copy`), and while the card reports it `copied` the icon is a
// green check mark. Where the address is already written above the chip,
// the chip is its copy icon alone (`shows_text` false).
Rectangle {
    id: root

    property string id_text: ""
    property bool shows_text: true
    property bool copied: false
    readonly property bool hovered: area.containsMouse
    readonly property real text_width: root.shows_text ? label.implicitWidth + Theme.space_075 : 0

    signal copy

    implicitWidth: root.text_width + 29
    implicitHeight: 26
    width: implicitWidth
    height: 26
    radius: Theme.radius_075
    color: hovered ? Theme.surface_hover : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: "Скопировать " + root.id_text
    Accessible.onPressAction: root.copy()

    ClickArea {
        id: area

        objectName: "area"
        onClicked: root.copy()
    }

    MonoText {
        id: label

        objectName: "label"
        visible: root.shows_text
        x: Theme.space_100
        height: 26
        text: root.id_text
        font.pixelSize: Theme.font_body
        color: root.hovered ? Theme.text : Theme.text_secondary
        verticalAlignment: Text.AlignVCenter
        Accessible.name: root.id_text
    }

    PathIcon {
        objectName: "icon"
        x: Theme.space_100 + root.text_width
        y: 6.5
        width: 13
        height: 13
        stroke_width: 1.4
        commands: root.copied ? Icons.check : Icons.copy
        color: {
            if (root.copied)
                return Theme.success;
            return root.hovered ? Theme.text : Theme.text_secondary;
        }
    }
}
