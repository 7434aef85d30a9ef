import QtQuick
import Zavlink.Ui

// One person in the host's call: a dot that lights while they speak, and
// "detail · name" (or the name alone).
Item {
    id: root

    required property string name
    required property string detail
    required property bool speaking

    implicitHeight: Math.max(8, label.implicitHeight)

    Rectangle {
        objectName: "speaking_dot"
        x: 0
        y: Math.max(root.height - 8, 0) / 2
        width: 8
        height: 8
        radius: height / 2
        color: root.speaking ? Theme.success : Theme.text_disabled
    }
    BodyText {
        id: label

        objectName: "participant_text"
        x: 16
        width: Math.max(0, root.width - 16)
        height: root.height
        verticalAlignment: Text.AlignVCenter
        text: root.detail === "" ? root.name : root.detail + " · " + root.name
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
