import QtQuick
import Zavlink.Ui

// The bar of the full-screen view: the control switch, leaving full screen
// and disconnecting.
Rectangle {
    id: root

    required property SessionWindowFacade win
    property real window_width: 0
    readonly property bool control_highlighted: win.control_enabled && win.control_granted
    readonly property bool call_caption: win.call_session_active

    width: 4 + 44 + 4 + 44 + 4 + bar.implicitWidth + 4
    height: 52
    x: (window_width - width) / 2
    y: 8
    color: Qt.rgba(0x16 / 255, 0x18 / 255, 0x1C / 255, 230 / 255)
    border.width: 1
    border.color: "#22262C"
    radius: 14

    Rectangle {
        objectName: "control"
        x: 4
        y: 4
        width: 44
        height: 44
        radius: 10
        color: root.control_highlighted ? "#1AF2B53A"
             : root.win.control_granted && control_touch.pressed ? "#2A2E35"
             : root.win.control_granted && control_touch.containsMouse ? "#1E2126" : "transparent"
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
            commands: "M5 3l14 7-6 2-2 6z"
            color: !root.win.control_granted ? "#4A5058" : root.control_highlighted ? "#F2B53A" : "#C9CDD2"
        }
    }
    Rectangle {
        objectName: "exit"
        x: 52
        y: 4
        width: 44
        height: 44
        radius: 10
        color: exit_touch.pressed ? "#2A2E35" : exit_touch.containsMouse ? "#1E2126" : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: "Выйти из полноэкранного режима"
        MouseArea {
            id: exit_touch
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.win.fullscreen_requested(false)
        }
        PathIcon {
            x: 13
            y: 13
            color: "#C9CDD2"
            commands: "M9 4v5H4 M15 4v5h5 M9 20v-5H4 M15 20v-5h5"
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
