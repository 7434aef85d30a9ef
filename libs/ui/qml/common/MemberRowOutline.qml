import QtQuick
import Zavlink.Ui

// The ring around a focused member-picker row (44 high): placed at (-4, -4),
// the row's width + 8 wide and 52 high.
FocusRing {
    property real row_width: 0

    x: -4
    y: -4
    width: row_width + 8
    height: 52
    radius: 14
}
