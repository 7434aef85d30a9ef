import QtQuick
import Zavlink.Ui

// One line of the session window's monitor, quality and frame-rate menus (40
// high, 54 with a detail). A long name ends in an ellipsis; the detail stays
// whole on its one line, set smaller where it is too long for it. The check
// mark keeps its place and only shows on the chosen line.
MenuOptionRow {
    line_height: 40
    detail_line_height: 54
    corner_radius: Theme.radius_125
    inset: 12
    text_spacing: 2
    label_size: Theme.font_default
    detail_size: Theme.font_small
    detail_elided: false
    detail_fits: true
    check_size: 18
    check_keeps_place: true
}
