import QtQuick
import QtQuick.Templates as T

// A short label in a row, green while `highlight`, grey otherwise, followed by
// " ·" while `separator`; vertically centred in the row's height.
T.Label {
    id: root

    property string label: ""
    property bool separator: false
    property bool highlight: false

    text: label + (separator ? " ·" : "")
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    font.pixelSize: 14
    color: highlight ? "#9FD8B3" : "#7C838C"

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
