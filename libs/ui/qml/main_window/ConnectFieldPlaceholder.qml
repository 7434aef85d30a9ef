import QtQuick
import QtQuick.Templates as T

// The sample ID shown in the empty connect field, at x 18 and vertically
// centred in the 64-high box.
T.Label {
    x: 18
    height: 64
    text: "000 000 000"
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    font.family: "JetBrains Mono"
    font.pixelSize: 26
    font.weight: Font.DemiBold
    font.letterSpacing: 0.5
    color: "#4A5058"

    Accessible.role: Accessible.StaticText
    Accessible.name: "000 000 000"
}
