import QtQuick
import Zavlink.Ui

// A rounded label with a number or a short text beside a heading: 19 high,
// at least 22 wide, 8 px of room on each side of the text.
Rectangle {
    id: root

    property string text: ""
    property color text_color: Theme.text_secondary
    property color background: Theme.surface_raised

    implicitWidth: Math.max(label.implicitWidth + 2 * Theme.space_100, 22)
    implicitHeight: 19
    radius: implicitHeight / 2
    color: root.background

    CaptionText {
        id: label

        objectName: "label"
        text: root.text
        font.weight: Font.DemiBold
        color: root.text_color
        verticalAlignment: Text.AlignVCenter
        x: (root.width - width) / 2
        y: (19 - height) / 2

        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
