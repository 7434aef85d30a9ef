import QtQuick
import Zavlink.Ui

// While connecting and no check code yet: the three dots and the progress line.
Rectangle {
    id: root

    property string status_text: ""

    color: Theme.surface_sunken
    border.color: Theme.border_subtle
    border.width: 1
    radius: Theme.radius_150
    implicitHeight: 28 + Math.max(8, status.implicitHeight)

    ConnectWaitDots {
        objectName: "waiting_dots"
        x: Theme.space_175
        y: 14 + Math.max(root.height - 28 - 8, 0) / 2
    }

    BodyText {
        id: status

        objectName: "waiting_status"
        x: 14 + 31 + 12
        y: Theme.space_175
        width: root.width - x - 14
        height: root.height - 28
        verticalAlignment: Text.AlignVCenter
        text: root.status_text
        wrapMode: Text.Wrap
        font.pixelSize: Theme.font_default
        Accessible.role: Accessible.StaticText
        Accessible.name: root.status_text
    }
}
