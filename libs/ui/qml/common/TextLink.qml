import QtQuick
import Zavlink.Ui

// A short label in a row, green while `highlight`, grey otherwise, followed by
// " ·" while `separator`; vertically centred in the row's height.
BodyText {
    id: root

    property string label: ""
    property bool separator: false
    property bool highlight: false

    text: label + (separator ? " ·" : "")
    verticalAlignment: Text.AlignVCenter
    font.pixelSize: Theme.font_default
    color: highlight ? Theme.success_text_pale : Theme.text_muted

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
