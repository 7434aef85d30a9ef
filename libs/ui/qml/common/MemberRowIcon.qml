import QtQuick
import Zavlink.Ui

// The grey icon at the left of a member-picker row; the row gives the path.
PathIcon {
    x: Theme.space_175
    y: 13
    width: 18
    height: 18
    color: Theme.text_muted
}
