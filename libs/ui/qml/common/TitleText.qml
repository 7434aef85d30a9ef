import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// A heading of a card or a block: 15 px, weight 600, the strongest text
// colour. Any property may be set over the preset (a page title sets its size).
T.Label {
    textFormat: Text.PlainText
    font.family: Theme.family_sans
    font.pixelSize: Theme.font_large
    font.weight: Font.DemiBold
    color: Theme.text
}
