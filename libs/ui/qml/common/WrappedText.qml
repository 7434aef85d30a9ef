import QtQuick
import Zavlink.Ui

// An optional explanatory paragraph: wraps to the width its block gives it,
// never wider than `max_width` (0 or less: no limit), starting at the left.
Item {
    id: root

    property string text: ""
    property real max_width: 0

    implicitHeight: label.implicitHeight
    height: label.implicitHeight

    BodyText {
        id: label

        objectName: "text"
        width: root.max_width > 0 ? Math.min(root.width, root.max_width) : root.width
        text: root.text
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.font_large
        color: Theme.text_secondary

        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
