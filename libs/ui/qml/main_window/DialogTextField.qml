import QtQuick
import Zavlink.Ui

// A one-line field of a dialog: 44 high, outlined in the accent while it has
// the keyboard focus.
Rectangle {
    id: root

    property alias text: field.text
    // The input itself, for the keyboard focus.
    readonly property alias input: field

    height: 44
    radius: Theme.radius_150
    color: Theme.surface_sunken
    border.width: 1
    border.color: field.activeFocus ? Theme.accent : Theme.border

    TextInput {
        id: field

        objectName: "dialog_field"
        x: Theme.space_175
        activeFocusOnTab: true
        width: root.width - 28
        height: 44
        verticalAlignment: TextInput.AlignVCenter
        color: Theme.text
        font.family: Theme.family_sans
        font.pixelSize: Theme.font_large
        selectByMouse: true
    }
}
