import QtQuick
import Zavlink.Ui

// The upper-case caption over a pop-up's or a side section's lines: medium
// weight, 1 px between letters, grey, centred in its height.
CaptionText {
    font.weight: Font.Medium
    font.letterSpacing: 1
    color: Theme.text_secondary
    verticalAlignment: Text.AlignVCenter

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
