import QtQuick
import Zavlink.Ui

// The bar of the full-screen view: the control switch, leaving full screen
// and disconnecting.
Rectangle {
    id: root

    readonly property color bar_fill: Qt.alpha(Theme.surface, 230 / 255)

    required property SessionWindowFacade win
    property real window_width: 0
    readonly property bool control_highlighted: win.control_enabled && win.control_granted
    readonly property bool call_caption: win.call_session_active

    width: 4 + 44 + 4 + 44 + 4 + bar.implicitWidth + 4
    height: 52
    x: (window_width - width) / 2
    y: 8
    color: root.bar_fill
    border.width: 1
    border.color: Theme.border_subtle
    radius: Theme.radius_175

    Rectangle {
        objectName: "control"
        x: 4
        y: 4
        width: 44
        height: 44
        radius: Theme.radius_125
        color: {
            if (root.control_highlighted)
                return Theme.accent_wash;
            if (root.win.control_granted && control_touch.pressed)
                return Theme.surface_pressed;
            if (root.win.control_granted && control_touch.containsMouse)
                return Theme.surface_raised;
            return "transparent";
        }
        Accessible.role: Accessible.Button
        Accessible.name: "Управление"
        MouseArea {
            id: control_touch
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: root.win.control_granted ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: {
                if (!root.win.control_granted)
                    return;
                root.win.control_enabled = !root.win.control_enabled;
                root.win.control_toggled(root.win.control_enabled);
            }
        }
        PathIcon {
            x: 13
            y: 13
            commands: Icons.pointer
            color: !root.win.control_granted ? Theme.text_disabled : root.control_highlighted ? Theme.accent : Theme.text_body
        }
    }
    Rectangle {
        objectName: "exit"
        x: 52
        y: 4
        width: 44
        height: 44
        radius: Theme.radius_125
        color: exit_touch.pressed ? Theme.surface_pressed : exit_touch.containsMouse ? Theme.surface_raised : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: "Выйти из полноэкранного режима"
        ClickArea {
            id: exit_touch
            onClicked: root.win.fullscreen_requested(false)
        }
        PathIcon {
            x: 13
            y: 13
            color: Theme.text_body
            commands: Icons.session_fullscreen_exit
        }
    }
    SessionDisconnectBar {
        id: bar
        objectName: "disconnect"
        x: 100
        y: 4
        width: implicitWidth
        call: root.call_caption
        onClicked: root.win.disconnect()
    }
}
