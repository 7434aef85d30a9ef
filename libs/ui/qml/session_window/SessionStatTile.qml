import QtQuick

// One live figure of the session's side panel: a caption over a monospace value.
Rectangle {
    id: root

    property string label: ""
    property string value: "—"

    implicitHeight: column.implicitHeight + 24
    color: "#16181C"
    border.width: 1
    border.color: "#22262C"
    radius: 12

    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 4

        Text {
            width: parent.width
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#A0A6AE"
            elide: Text.ElideRight
        }
        Text {
            objectName: "value"
            width: parent.width
            text: root.value
            textFormat: Text.PlainText
            font.family: "JetBrains Mono"
            font.pixelSize: 16
            font.weight: Font.Medium
            color: "#EDEEF0"
            elide: Text.ElideRight
        }
    }
}
