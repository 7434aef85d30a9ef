import QtQuick
import QtQuick.Templates as T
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
        radius: 4
        color: root.speaking ? Theme.online : Theme.text_disabled
    }
    T.Label {
        id: label

        objectName: "participant_text"
        x: 16
        width: Math.max(0, root.width - 16)
        height: root.height
        verticalAlignment: Text.AlignVCenter
        text: root.detail === "" ? root.name : root.detail + " · " + root.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Theme.font_body
        color: Theme.text_body
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
