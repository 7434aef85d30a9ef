import QtQuick
import Zavlink.Ui

// The ring around a focused member-picker row (44 high): placed at (-4, -4),
// the row's width + 8 wide and 52 high.
FocusRing {
    property real row_width: 0

    x: -Theme.space_050
    y: -Theme.space_050
    width: row_width + 2 * Theme.space_050
    height: 52
    radius: Theme.radius_175
}
