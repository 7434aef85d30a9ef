import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// One received file: a document icon, its name, and its size and age.
Item {
    id: root

    required property string name
    required property string detail

    implicitHeight: 56

    PathIcon {
        x: 18
        width: 19
        height: 19
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.text_secondary
        commands: Icons.file
    }

    T.Label {
        x: 50
        width: Math.max(0, detail_label.x - x - 12)
        anchors.verticalCenter: parent.verticalCenter
        text: root.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.font_default
        color: Theme.text
    }

    T.Label {
        id: detail_label

        x: root.width - width - 18
        anchors.verticalCenter: parent.verticalCenter
        text: root.detail
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_body
        color: Theme.text_muted
    }
}
