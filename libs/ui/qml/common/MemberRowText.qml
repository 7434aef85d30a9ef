import QtQuick
import Zavlink.Ui

// The grey one-line text of a member-picker row, 42 from its left and 14 from
// its right edge; a long text ends in an ellipsis.
BodyText {
    property real row_width: 0

    x: 42
    width: Math.max(0, row_width - 56)
    height: 44
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
    maximumLineCount: 1
    font.pixelSize: Theme.font_large
    color: Theme.text_faint

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
