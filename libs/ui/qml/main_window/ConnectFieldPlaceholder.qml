import QtQuick
import Zavlink.Ui

// The sample ID shown in the empty connect field, at x 18 and vertically
// centred in the 64-high box.
MonoText {
    x: Theme.space_225
    height: 64
    text: "000 000 000"
    verticalAlignment: Text.AlignVCenter
    font.pixelSize: Theme.font_connect_id
    font.weight: Font.DemiBold
    font.letterSpacing: 0.5
    color: Theme.text_disabled

    Accessible.role: Accessible.StaticText
    Accessible.name: "000 000 000"
}
