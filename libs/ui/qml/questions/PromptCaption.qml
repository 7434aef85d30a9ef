import QtQuick
import Zavlink.Ui
import QtQuick.Templates as T

// The small upper-case caption of the question windows.
T.Label {
    textFormat: Text.PlainText
    font.pixelSize: Theme.font_small
    font.weight: Font.Medium
    font.letterSpacing: 1
    color: Theme.text_secondary

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
