import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// A caption or a detail beside other text: 12 px, muted.
T.Label {
    textFormat: Text.PlainText
    font.family: Theme.family_sans
    font.pixelSize: Theme.font_small
    color: Theme.text_muted
}
