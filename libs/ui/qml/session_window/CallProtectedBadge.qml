import QtQuick
import Zavlink.Ui

// The peer marks its picture as protected. X11 cannot keep a window out of
// a capture, so the label promises nothing about screenshots.
Rectangle {
    id: root

    readonly property color badge_fill: Qt.alpha(Theme.surface_overlay, 0.9)

    implicitWidth: text.implicitWidth + 44
    implicitHeight: 28
    radius: implicitHeight / 2
    color: root.badge_fill
    border.width: 1
    border.color: Theme.border_subtle
    Accessible.role: Accessible.StaticText
    Accessible.name: "Защищённый показ"

    PathIcon {
        x: 12
        y: 6
        width: 16
        height: 16
        color: Theme.success_text
        commands: Icons.session_shield_plain
    }
    CaptionText {
        id: text
        x: 34
        height: 28
        verticalAlignment: Text.AlignVCenter
        text: "Защищённый показ"
        color: Theme.text
    }
}
