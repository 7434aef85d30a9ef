import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The peer marks its picture as protected. X11 cannot keep a window out of
// a capture, so the label promises nothing about screenshots.
Rectangle {
    implicitWidth: text.implicitWidth + 44
    implicitHeight: 28
    radius: 14
    color: Theme.overlay_badge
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
    T.Label {
        id: text
        x: 34
        height: 28
        verticalAlignment: Text.AlignVCenter
        text: "Защищённый показ"
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_small
        color: Theme.text
    }
}
