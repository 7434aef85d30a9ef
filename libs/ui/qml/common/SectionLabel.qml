import QtQuick
import Zavlink.Ui

// The small capital caption over a group of items: one line, 13 px, weight
// 600, grey, 0.8 px between letters; a caption wider than its place is clipped.
CaptionText {
    font.pixelSize: Theme.font_body
    font.weight: Font.DemiBold
    font.letterSpacing: 0.8
    wrapMode: Text.NoWrap
    elide: Text.ElideNone
    maximumLineCount: 1
    clip: true

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
