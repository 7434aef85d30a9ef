import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The red-outlined disconnect button of the session header and the
// full-screen bar; ends the call instead in a call-only window.
Rectangle {
    id: root

    property bool call: false
    property string caption: call ? "Завершить звонок" : "Отключиться"

    signal clicked

    implicitWidth: label.implicitWidth + 56
    implicitHeight: 44
    radius: Theme.radius_control
    color: touch.pressed ? Theme.danger_pressed : touch.containsMouse ? Theme.error_surface : "transparent"
    border.width: 1
    border.color: Theme.danger_border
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
    T.Label {
        id: label
        x: 42
        height: 44
        verticalAlignment: Text.AlignVCenter
        text: root.caption
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_body
        font.weight: Font.DemiBold
        color: Theme.error_text
    }
    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
