import QtQuick
import QtQuick.Window
import Zavlink.Ui

// What an icon-only chip of the session panel does, in a small window of its
// own just under the panel (over it near the screen's bottom edge), centred
// on the chip: the panel's window is too low to hold a tip.
UiWindowRoot {
    id: root

    // The chip; the tip shows once it is set.
    property Item anchor: null
    property string text: ""
    readonly property point anchor_at: anchor ? anchor.mapToGlobal(0, 0) : Qt.point(0, 0)
    // The panel's window on the screen: the chip's place less its place in it.
    readonly property real panel_top: anchor ? anchor_at.y - anchor.mapToItem(null, 0, 0).y : 0
    readonly property real panel_bottom: anchor ? panel_top + anchor.Window.height : 0
    readonly property bool below: panel_bottom + 6 + height <= Screen.virtualY + Screen.height

    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
    transientParent: anchor ? anchor.Window.window : null
    width: label.implicitWidth + 18
    height: 28
    x: Math.round(anchor_at.x + ((anchor ? anchor.width : 0) - width) / 2)
    y: Math.round(below ? panel_bottom + 6 : panel_top - height - 6)
    color: Theme.call_bar_button_tooltip_tip_border
    font.pixelSize: Theme.font_default
    visible: anchor !== null

    Rectangle {
        x: 1
        y: 1
        width: root.width - 2
        height: root.height - 2
        color: Theme.call_bar_button_tooltip_tip_fill

        CaptionText {
            id: label
            objectName: "tip_text"
            x: 8
            height: parent.height
            verticalAlignment: Text.AlignVCenter
            text: root.text
            font.weight: Font.Medium
            color: Theme.text

            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
    }
}
