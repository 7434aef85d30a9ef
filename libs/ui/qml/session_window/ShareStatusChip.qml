import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// How showing this computer's screen to the peer is going, at the top centre.
Rectangle {
    id: root

    required property SessionWindowFacade win

    width: Math.min(14 + 16 + 10 + text.implicitWidth + 14 + 8, win.fit_width - 40)
    height: 44
    x: (win.fit_width - width) / 2
    y: 16
    color: Theme.overlay_chip
    border.width: 1
    border.color: Theme.accent
    radius: Theme.radius_field

    PathIcon {
        x: 14
        y: 14
        width: 16
        height: 16
        color: Theme.accent
        commands: Icons.share_screen
    }
    T.Label {
        id: text
        x: 14 + 16 + 10
        width: Math.max(0, root.width - x - 14)
        height: 44
        text: root.win.my_share_status_text
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_body
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
