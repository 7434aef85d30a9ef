import QtQuick
import Zavlink.Ui

// Outlined push button of the small windows and panels. `enabled` false greys
// the caption and stops the pointer.
Item {
    id: root

    property string text: ""
    property color text_color: Theme.text

    signal clicked

    implicitWidth: caption.implicitWidth
    implicitHeight: 44

    Rectangle {
        objectName: "frame"
        anchors.fill: parent
        radius: Theme.radius_125
        border.width: 1
        border.color: Theme.border
        color: area.pressed ? Theme.surface_raised : (area.containsMouse && root.enabled) ? Theme.surface_hover_subtle : "transparent"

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

    BodyText {
        id: caption

        objectName: "caption"
        text: root.text
        font.pixelSize: Theme.font_default
        color: root.enabled ? root.text_color : Theme.text_disabled
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        x: (root.width - width) / 2
        y: (root.height - height) / 2

        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
