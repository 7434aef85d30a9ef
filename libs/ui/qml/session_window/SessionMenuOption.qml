import QtQuick
import Zavlink.Ui

// One line of the session window's monitor, quality and frame-rate menus (40
// high, 54 with a detail; a long detail is cut at the row's edge unless the
// menu lets it wrap). The check mark keeps its place and only shows on the
// chosen line.
MenuOptionRow {
    line_height: 40
    detail_line_height: 54
    corner_radius: Theme.radius_125
    inset: 12
    text_spacing: 2
    label_size: Theme.font_default
    detail_size: Theme.font_small
    detail_elided: true
    check_size: 18
    check_keeps_place: true
}
