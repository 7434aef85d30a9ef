import QtQuick
import Zavlink.Ui

// The picture-in-picture button in the picture's top-right corner; visible
// while the pointer is over the picture or over the button itself.
Item {
    id: root

    required property SessionWindowFacade win
    property bool picture_hovered: false

    x: (win.fit_width + win.picture_width) / 2 - 52
    y: (win.fit_height - win.picture_height) / 2 + 12
    width: 40
    height: 34
    opacity: touch.containsMouse || picture_hovered ? 1 : 0
    Behavior on opacity  {
        NumberAnimation {
            duration: Theme.duration_fade
            easing.type: Easing.Linear
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radius_small
        color: touch.containsMouse ? Theme.pip_toggle_hover : Theme.pip_toggle
        Accessible.role: Accessible.Button
        Accessible.name: "Окно в окне"
    }
    PathIcon {
        x: 11
        y: 8
        color: touch.containsMouse ? Theme.accent : Theme.text
        commands: "M21 11V6a2 2 0 0 0-2-2H5a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h5 M14 14h7v6h-7z M10 10L6 6 M6 9V6h3"
    }
    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.win.toggle_screen_window()
    }
}
