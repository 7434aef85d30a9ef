import QtQuick
import Zavlink.Ui

// One line of the session panel's choice menus (34 high, 44 with a detail);
// the chosen line is tinted and alone shows the check mark.
MenuOptionRow {
    line_height: 34
    detail_line_height: 44
    corner_radius: Theme.radius_100
    inset: 10
    text_spacing: 0
    label_size: Theme.font_body
    detail_size: Theme.font_caption
    detail_elided: true
    selected_fill: Theme.accent_wash
    check_size: 15
    check_keeps_place: false
}
