import QtQuick
import Zavlink.Ui

// The red-outlined disconnect button of the session header and the
// full-screen bar; ends the call instead in a call-only window.
Rectangle {
    id: root

    // The dark red of the leave button, pressed, and its outline.
    readonly property color pressed_fill: Theme.session_disconnect_bar_pressed_fill
    readonly property color outline: Theme.session_disconnect_bar_outline

    property bool call: false
    property string caption: call ? "Завершить звонок" : "Отключиться"

    signal clicked

    implicitWidth: label.implicitWidth + 56
    implicitHeight: 44
    radius: Theme.radius_125
    color: touch.pressed ? root.pressed_fill : touch.containsMouse ? Theme.error_surface : "transparent"
    border.width: 1
    border.color: root.outline
    Accessible.role: Accessible.Button
    Accessible.name: caption

    PathIcon {
        x: 18
        y: 14
        width: 16
        height: 16
        color: Theme.error_text
        commands: root.call ? Icons.session_phone : Icons.session_disconnect
    }
    BodyText {
        id: label
        x: 42
        height: 44
        verticalAlignment: Text.AlignVCenter
        text: root.caption
        font.weight: Font.DemiBold
        color: Theme.error_text
    }
    ClickArea {
        id: touch
        onClicked: root.clicked()
    }
}
