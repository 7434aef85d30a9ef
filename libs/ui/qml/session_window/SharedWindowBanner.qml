import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The host shows one window: its title in the picture's top-left corner.
Rectangle {
    id: root

    required property SessionWindowFacade win

    width: Math.min(win.picture_width - 24, text.implicitWidth + 28)
    height: 30
    x: (win.fit_width - win.picture_width) / 2 + 12
    y: (win.fit_height - win.picture_height) / 2 + 12
    color: Theme.overlay_banner
    border.width: 1
    border.color: Theme.attention
    radius: 9

    T.Label {
        id: text
        objectName: "text"
        x: (root.width - width) / 2
        y: (30 - height) / 2
        text: "Показывают окно «" + root.win.shared_window_title + "» · управление недоступно"
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_small
        color: Theme.text_body
    }
}
