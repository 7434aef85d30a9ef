import QtQuick
import Zavlink.Ui

// The upper-case caption over a group of the panel's drop-downs: 11 px,
// 1 px between letters, grey.
CaptionText {
    font.pixelSize: Theme.font_caption
    font.letterSpacing: 1
    color: Theme.text_secondary
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
