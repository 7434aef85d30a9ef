import QtQuick
import Zavlink.Ui

// The green pill that marks a peer as a trusted device: a shield and the
// word "доверенное". Always 18 high and as wide as its content; the place
// that shows it centres it in its row.
Rectangle {
    id: root

    implicitWidth: 7 + 11 + 4 + caption.implicitWidth + 7
    implicitHeight: 18
    width: implicitWidth
    height: 18
    radius: Theme.radius_badge
    color: Theme.success_tile

    Accessible.role: Accessible.StaticText
    Accessible.name: "Доверенное устройство"

    PathIcon {
        objectName: "shield"
        x: 7
        y: 3.5
        width: 11
        height: 11
        commands: Icons.shield
        stroke_width: 1.6
        color: Theme.success_text_pale
    }

    CaptionText {
        id: caption

        objectName: "caption"
        x: 7 + 11 + Theme.space_050
        height: 18
        text: "доверенное"
        font.pixelSize: Theme.font_caption
        font.weight: Font.DemiBold
        color: Theme.success_text_pale
        verticalAlignment: Text.AlignVCenter
        Accessible.name: text
    }
}
