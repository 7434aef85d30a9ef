import QtQuick
import Zavlink.Ui

// A field's label on the profile page.
Text {
    textFormat: Text.PlainText
    font.family: Theme.family_sans
    font.pixelSize: Theme.font_body
    font.weight: Font.Medium
    color: Theme.text_secondary
}
