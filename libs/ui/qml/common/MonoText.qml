import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// An ID, a code, a size or a time in the fixed-width family: 12 px,
// secondary.
T.Label {
    textFormat: Text.PlainText
    font.family: Theme.family_mono
    font.pixelSize: Theme.font_small
    color: Theme.text_secondary
}
