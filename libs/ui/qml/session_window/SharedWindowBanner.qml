import QtQuick
import Zavlink.Ui

// The host shows one window: its title above the picture's top-left corner,
// in the room the fit box leaves there, so the banner covers none of the
// window. A title too long for the room to the screen area's right edge
// ends in an ellipsis; the words around it stay whole.
Rectangle {
    id: root

    readonly property color banner_fill: Qt.alpha(Theme.surface_overlay, 0xE6 / 255)
    readonly property string before: "Показывают окно «"
    readonly property string after: "» · управление недоступно"
    // From the picture's left edge to the fit box's right one.
    readonly property real room: win.fit_width - x

    required property SessionWindowFacade win

    width: Math.max(0, Math.min(room, line.implicitWidth + 28))
    height: 30
    x: (win.fit_width - win.picture_width) / 2
    y: (win.fit_height - win.picture_height) / 2 - 36
    color: root.banner_fill
    border.width: 1
    border.color: Theme.warning
    radius: 9

    TextMetrics {
        id: fixed
        font: line.font
        text: root.before + root.after
    }
    TextMetrics {
        id: title
        font: line.font
        text: root.win.shared_window_title
        elide: Text.ElideRight
        elideWidth: Math.max(0, root.room - 28 - fixed.advanceWidth - 2)
    }
    CaptionText {
        id: line
        objectName: "text"
        width: Math.min(implicitWidth, Math.max(0, root.width - 28))
        x: (root.width - width) / 2
        y: (30 - height) / 2
        text: root.before + title.elidedText + root.after
        elide: Text.ElideRight
        color: Theme.text_body
    }
}
