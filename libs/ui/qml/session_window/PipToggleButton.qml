import QtQuick
import Zavlink.Ui

// The picture-in-picture button in the picture's top-right corner; visible
// while the pointer is over the picture or over the button itself.
Item {
    id: root

    readonly property color face_fill: Qt.alpha(Theme.surface, 0.70)
    readonly property color face_hover: Qt.alpha(Theme.surface_raised, 0.95)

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
        radius: Theme.radius_100
        color: touch.containsMouse ? root.face_hover : root.face_fill
        Accessible.role: Accessible.Button
        Accessible.name: "Окно в окне"
    }
    PathIcon {
        x: 11
        y: 8
        color: touch.containsMouse ? Theme.accent : Theme.text
        commands: Icons.session_pip
    }
    ClickArea {
        id: touch
        onClicked: root.win.toggle_screen_window()
    }
}
