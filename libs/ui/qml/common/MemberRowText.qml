import QtQuick
import QtQuick.Templates as T

// The grey one-line text of a member-picker row, 42 from its left and 14 from
// its right edge; a long text ends in an ellipsis.
T.Label {
    property real row_width: 0

    x: 42
    width: Math.max(0, row_width - 56)
    height: 44
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
    maximumLineCount: 1
    font.family: "Onest"
    font.pixelSize: 15
    color: "#6F767F"

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
