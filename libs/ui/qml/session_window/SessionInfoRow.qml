import QtQuick
import Zavlink.Ui

// One line of the side panel's permissions: a label and a value, green while on.
// The label keeps its width; a value too long for the rest wraps onto a second
// line under its own column, and the row grows with it.
Item {
    id: root

    property string label: ""
    property string value: ""
    property bool on: false

    implicitHeight: Math.max(28, value_label.implicitHeight + 8)
    height: implicitHeight

    BodyText {
        id: label_text

        objectName: "label"
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
    }
    BodyText {
        id: value_label

        objectName: "value"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, Math.max(0, root.width - label_text.width - 8))
        text: root.value
        color: root.on ? Theme.success_text : Theme.text_muted
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
}
