import QtQuick
import Zavlink.Ui

// The small upper-case caption of the question windows.
CaptionText {
    font.weight: Font.Medium
    font.letterSpacing: 1
    color: Theme.text_secondary

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
