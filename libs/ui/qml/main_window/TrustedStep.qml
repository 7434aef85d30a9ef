import QtQuick
import Zavlink.Ui

// One step of the trusted-devices guide: a round numbered badge and the
// step's text beside it, top-aligned.
Item {
    id: root

    property int step_number: 1
    property string step_text: ""

    implicitHeight: Math.max(28, step_label.implicitHeight)

    Rectangle {
        objectName: "step_badge"
        width: 28
        height: 28
        radius: height / 2
        color: Theme.surface_raised
        border.width: 1
        border.color: Theme.border

        BodyText {
            anchors.centerIn: parent
            text: String(root.step_number)
            font.weight: Font.Bold
            color: Theme.accent
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    BodyText {
        id: step_label

        objectName: "step_text"
        x: 40
        width: Math.max(0, root.width - 40)
        text: root.step_text
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.font_default
        Accessible.role: Accessible.StaticText
        Accessible.name: root.step_text
    }
}
