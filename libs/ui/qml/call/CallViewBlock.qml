pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The call view's round avatar: a disc with the peer's letters, and a thin
// ring on request.
Rectangle {
    id: root

    property real size: 36
    property color fill_color: Theme.call_border
    property color text_color: Theme.call_text
    property string initials: ""
    property bool ring: false
    property color ring_color: "transparent"

    width: size
    height: size
    radius: size / 2
    color: fill_color
    border.width: ring ? 2 : 0
    border.color: ring_color

    BodyText {
        objectName: "initials"
        x: (root.size - width) / 2
        y: (root.size - height) / 2
        text: root.initials
        font.pixelSize: 0.42 * root.size
        font.weight: Font.ExtraBold
        color: root.text_color
        Accessible.role: Accessible.StaticText
        Accessible.name: root.initials
    }
}
