import QtQuick

// The toolbar's hover hint: the hovered button's label just below the header.
Rectangle {
    id: root

    property string text: ""
    property real anchor_x: 0
    property real window_width: 0

    x: Math.min(anchor_x, window_width - width - 8)
    y: 70
    width: hint.implicitWidth + 20
    height: 28
    color: "#1A1D21"
    border.width: 1
    border.color: "#2A2E35"
    radius: 8

    Text {
        id: hint
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: "#C9CDD2"
    }
}
