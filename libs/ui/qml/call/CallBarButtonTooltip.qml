pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The dark bubble above a control-bar tile (compact mode), centred over an
// anchor `anchor_width` wide starting at `anchor_x`.
Rectangle {
    id: root

    property string text: ""
    property real anchor_x: 0
    property real anchor_width: 0
    // The tip's fill and outline.
    readonly property color tip_fill: Theme.call_bar_button_tooltip_tip_fill
    readonly property color tip_border: Theme.call_bar_button_tooltip_tip_border

    x: anchor_x + (anchor_width - width) / 2
    y: -40
    width: label.implicitWidth + 18
    height: 28
    radius: Theme.radius_100
    color: root.tip_fill
    border.width: 1
    border.color: root.tip_border

    CaptionText {
        id: label
        objectName: "tooltip_text"
        x: 9
        height: 28
        verticalAlignment: Text.AlignVCenter
        text: root.text
        font.weight: Font.Medium
        color: Theme.call_text
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
