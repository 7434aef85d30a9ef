import QtQuick
import QtQuick.Templates as T

// An optional explanatory paragraph: wraps to the width its block gives it,
// never wider than `max_width` (0 or less: no limit), starting at the left.
Item {
    id: root

    property string text: ""
    property real max_width: 0

    implicitHeight: label.implicitHeight
    height: label.implicitHeight

    T.Label {
        id: label

        objectName: "text"
        width: root.max_width > 0 ? Math.min(root.width, root.max_width) : root.width
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 15
        color: "#A0A6AE"

        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
