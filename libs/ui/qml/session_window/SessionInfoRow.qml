import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// One line of the side panel's permissions: a label and a value, green while on.
Item {
    id: root

    property string label: ""
    property string value: ""
    property bool on: false

    implicitHeight: 28
    height: 28

    T.Label {
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_body
        color: Theme.text_body
    }
    T.Label {
        objectName: "value"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.value
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_body
        color: root.on ? Theme.success_text : Theme.text_muted
    }
}
