import QtQuick

// One line of the side panel's permissions: a label and a value, green while on.
Item {
    id: root

    property string label: ""
    property string value: ""
    property bool on: false

    implicitHeight: 28
    height: 28

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: "#C9CDD2"
    }
    Text {
        objectName: "value"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: root.value
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: root.on ? "#6FDDAA" : "#7C838C"
    }
}
