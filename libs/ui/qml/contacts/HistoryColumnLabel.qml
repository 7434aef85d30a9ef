import QtQuick
import Zavlink.Ui

// A column header of the history table.
SectionLabel {
    height: 43
    verticalAlignment: Text.AlignVCenter
    font.pixelSize: Theme.font_small
    font.letterSpacing: 0.7
}
