import QtQuick
import Zavlink.Ui

// How showing this computer's screen to the peer is going, at the top centre.
Rectangle {
    id: root

    readonly property color chip_fill: Qt.alpha(Theme.surface_overlay, 0.95)

    required property SessionWindowFacade win

    width: Math.min(14 + 16 + 10 + text.implicitWidth + 14 + 8, win.fit_width - 40)
    height: 44
    x: (win.fit_width - width) / 2
    y: 16
    color: root.chip_fill
    border.width: 1
    border.color: Theme.accent
    radius: Theme.radius_150

    PathIcon {
        x: 14
        y: 14
        width: 16
        height: 16
        color: Theme.accent
        commands: Icons.share_screen
    }
    BodyText {
        id: text
        x: 14 + 16 + 10
        width: Math.max(0, root.width - x - 14)
        height: 44
        text: root.win.my_share_status_text
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
