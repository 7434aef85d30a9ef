import QtQuick
import Zavlink.Ui

// The countdown before the host's time limit closes the session, with "Продлить".
Rectangle {
    id: root

    required property SessionWindowFacade win

    width: Math.min(win.picture_width - 24, 14 + text.implicitWidth + 10 + 110 + 6 + 24)
    height: 48
    x: (win.fit_width - width) / 2
    y: (win.fit_height - win.picture_height) / 2 + 64
    color: Theme.surface_overlay_card
    border.width: 1
    border.color: Theme.accent
    radius: Theme.radius_150

    BodyText {
        id: text
        objectName: "text"
        x: 14
        width: Math.max(0, root.width - 14 - 10 - 110 - 6)
        height: 48
        text: "Сеанс закроется через " + root.win.time_limit_seconds + " с (лимит времени сеанса)"
        verticalAlignment: Text.AlignVCenter
    }
    AmberButton {
        objectName: "extend"
        x: root.width - 6 - 110
        y: 6
        face_width: 110
        face_height: 36
        label: "Продлить"
        onClicked: root.win.extend_session()
    }
}
