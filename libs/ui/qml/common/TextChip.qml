import QtQuick
import Zavlink.Ui

// A pill-shaped label whose width follows its text. Fonts above 12 px get the
// taller 26-px pill.
Rectangle {
    id: root

    property string text: ""
    property color text_color: Theme.text_body
    property color background: Theme.surface_raised
    property real font_size: Theme.font_small
    property real padding_x: 9
    readonly property real pill_height: font_size > Theme.font_small ? 26 : 22

    implicitWidth: label.implicitWidth + 2 * padding_x
    implicitHeight: pill_height
    radius: pill_height / 2
    color: root.background

    CaptionText {
        id: label

        objectName: "label"
        text: root.text
        font.pixelSize: Math.max(1, Math.round(root.font_size))
        color: root.text_color
        x: (root.width - width) / 2
        y: (root.pill_height - height) / 2

        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
