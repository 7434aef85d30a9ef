import QtQuick
import Zavlink.Ui

// One line at the top of the picture about administrator mode.
Rectangle {
    id: root

    required property SessionWindowFacade win

    width: Math.min(win.picture_width - 24, text.implicitWidth + 28)
    height: 34
    x: (win.fit_width - width) / 2
    y: (win.fit_height - win.picture_height) / 2 + 12
    color: Theme.surface_overlay_card
    radius: Theme.radius_125

    CaptionText {
        id: text
        objectName: "text"
        x: 14
        height: 34
        text: root.win.admin_mode_state === AdminMode.NeedsControl ? "В режиме администратора отказали" : root.win.admin_mode_text
        color: Theme.error_text
        verticalAlignment: Text.AlignVCenter
    }
}
