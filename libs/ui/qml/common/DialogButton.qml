import QtQuick
import QtQuick.Templates as T

// Outlined push button of the small windows and panels. `enabled` false greys
// the caption and stops the pointer.
Item {
    id: root

    property string text: ""
    property color text_color: "#EDEEF0"

    signal clicked()

    implicitWidth: caption.implicitWidth
    implicitHeight: 44

    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        radius: 10
        border.width: 1
        border.color: "#2A2E35"
        color: area.pressed ? "#1E2126" : (area.containsMouse && root.enabled) ? "#181B1F" : "transparent"

        Accessible.role: Accessible.Button
        Accessible.name: root.text
    }

    MouseArea {
        id: area

        objectName: "area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }

    T.Label {
        id: caption

        objectName: "caption"
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: root.enabled ? root.text_color : "#4A5058"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        x: (root.width - width) / 2
        y: (root.height - height) / 2

        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
