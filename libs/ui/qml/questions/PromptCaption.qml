import QtQuick
import Zavlink.Ui
import QtQuick.Templates as T

// The small upper-case caption of the question windows.
T.Label {
    textFormat: Text.PlainText
    font.pixelSize: 12
    font.weight: Font.Medium
    font.letterSpacing: 1
    color: "#A0A6AE"

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
