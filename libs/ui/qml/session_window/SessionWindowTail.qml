import QtQuick
import Zavlink.Ui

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
    color: Theme.surface_menu
    border.width: 1
    border.color: Theme.border
    radius: Theme.radius_100

    CaptionText {
        id: hint
        anchors.centerIn: parent
        text: root.text
        color: Theme.text_body
    }
}
