import QtQuick
import Zavlink.Ui

// The ring around the focused connect field (64 high, radius 12): placed at
// (-4, -4), the field's width + 8 wide and 72 high.
FocusRing {
    property real field_width: 0

    x: -4
    y: -4
    width: field_width + 8
    height: 72
    radius: Theme.radius_200
}
