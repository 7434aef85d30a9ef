import QtQuick
import Zavlink.Ui

// The red bar at the top of the picture while administrator mode is on.
Rectangle {
    id: root

    // Administrator mode's own red: the bar, its outline and its text.
    readonly property color bar_fill: Theme.admin_mode_bar_bar_fill
    readonly property color bar_border: Theme.admin_mode_bar_bar_border
    readonly property color bar_text: Theme.admin_mode_bar_bar_text

    required property SessionWindowFacade win
    readonly property real preferred: 12 + title.implicitWidth + 8 + 120 + 8 + 80 + 6

    width: Math.min(win.picture_width - 24, preferred + 24)
    height: 44
    x: (win.fit_width - width) / 2
    y: (win.fit_height - win.picture_height) / 2 + 12
    color: root.bar_fill
    border.width: 1
    border.color: root.bar_border
    radius: Theme.radius_150

    BodyText {
        id: title
        x: 12
        width: Math.max(0, root.width - 12 - 8 - 120 - 8 - 80 - 6)
        height: 44
        text: "Режим администратора"
        font.weight: Font.Bold
        color: root.bar_text
        verticalAlignment: Text.AlignVCenter
    }
    AmberButton {
        objectName: "ctrl_alt_del"
        x: root.width - 6 - 80 - 8 - 120
        y: 6
        face_width: 120
        face_height: 32
        label: "Ctrl+Alt+Del"
        onClicked: root.win.send_ctrl_alt_del()
    }
    AmberButton {
        objectName: "exit"
        x: root.width - 6 - 80
        y: 6
        face_width: 80
        face_height: 32
        label: "Выйти"
        onClicked: root.win.exit_admin_mode()
    }
}
