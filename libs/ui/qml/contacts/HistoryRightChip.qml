import QtQuick
import Zavlink.Ui

// One right of a past session as a 22-px icon chip: light when the session
// had it, dim when not; its name (with " — не было" when dim) is what a
// screen reader says, the chip shows no text.
Item {
    id: root

    property string commands: ""
    property string name: ""
    property bool had: false
    readonly property string accessible_label: had ? name : name + " — не было"

    implicitWidth: 22
    implicitHeight: 22
    width: 22
    height: 22

    Accessible.role: Accessible.StaticText
    Accessible.name: root.accessible_label

    PathIcon {
        objectName: "icon"
        x: 3.5
        y: 3.5
        width: 15
        height: 15
        stroke_width: 1.5
        commands: root.commands
        color: root.had ? Theme.text_secondary : Theme.text_disabled
    }
}
