import QtQuick
import Zavlink.Ui

// The result of the last attempt when it went wrong.
Rectangle {
    id: root

    // The notice's text, lighter than an error's own.
    readonly property color message_color: Theme.connect_error_notice_message_color

    property string text: ""

    color: Theme.error_surface
    border.color: Theme.error_border
    border.width: 1
    radius: Theme.radius_150
    implicitHeight: 24 + Math.max(18, label.implicitHeight)

    PathIcon {
        x: Theme.space_175
        y: Theme.space_150
        width: 18
        height: 18
        commands: Icons.warning
        color: Theme.error_text
    }

    BodyText {
        id: label

        objectName: "error_text"
        x: 14 + 18 + 10
        y: Theme.space_150
        width: root.width - x - 12
        text: root.text
        wrapMode: Text.Wrap
        font.pixelSize: Theme.font_default
        color: root.message_color
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
