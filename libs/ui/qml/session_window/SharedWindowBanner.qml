import QtQuick
import Zavlink.Ui

// The host shows one window: its title in the picture's top-left corner.
Rectangle {
    id: root

    readonly property color banner_fill: Qt.alpha(Theme.surface_overlay, 0xE6 / 255)

    required property SessionWindowFacade win

    width: Math.min(win.picture_width - 24, text.implicitWidth + 28)
    height: 30
    x: (win.fit_width - win.picture_width) / 2 + 12
    y: (win.fit_height - win.picture_height) / 2 + 12
    color: root.banner_fill
    border.width: 1
    border.color: Theme.warning
    radius: 9

    CaptionText {
        id: text
        objectName: "text"
        x: (root.width - width) / 2
        y: (30 - height) / 2
        text: "Показывают окно «" + root.win.shared_window_title + "» · управление недоступно"
        color: Theme.text_body
    }
}
