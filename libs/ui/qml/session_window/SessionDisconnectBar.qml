import QtQuick
import Zavlink.Ui

// The red-outlined disconnect button of the session header and the
// full-screen bar; ends the call instead in a call-only window.
Rectangle {
    id: root

    property bool call: false
    property string caption: call ? "Завершить звонок" : "Отключиться"

    signal clicked()

    implicitWidth: label.implicitWidth + 56
    implicitHeight: 44
    radius: 10
    color: touch.pressed ? "#3A1210" : touch.containsMouse ? "#2A1412" : "transparent"
    border.width: 1
    border.color: "#5A2420"
    Accessible.role: Accessible.Button
    Accessible.name: caption

    PathIcon {
        x: 18
        y: 14
        width: 16
        height: 16
        color: "#FF8A7A"
        commands: root.call
                  ? "M22 16.9v3a2 2 0 0 1-2.2 2a19.8 19.8 0 0 1-8.6-3.1a19.5 19.5 0 0 1-6-6a19.8 19.8 0 0 1-3.1-8.7A2 2 0 0 1 4.1 2h3a2 2 0 0 1 2 1.7c.1 1 .4 1.9.7 2.8a2 2 0 0 1-.5 2.1L8.1 9.9a16 16 0 0 0 6 6l1.3-1.3a2 2 0 0 1 2.1-.4c.9.3 1.8.6 2.8.7a2 2 0 0 1 1.7 2z"
                  : "M10 17l5-5-5-5 M15 12H3 M21 3v18"
    }
    Text {
        id: label
        x: 42
        height: 44
        verticalAlignment: Text.AlignVCenter
        text: root.caption
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: "#FF8A7A"
    }
    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
