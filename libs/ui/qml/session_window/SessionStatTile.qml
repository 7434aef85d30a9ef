import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// One live figure of the session's side panel: a caption over a monospace value.
Rectangle {
    id: root

    property string label: ""
    property string value: "—"

    implicitHeight: column.implicitHeight + 24
    color: Theme.surface
    border.width: 1
    border.color: Theme.border_subtle
    radius: Theme.radius_field

    Column {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 4

        T.Label {
            width: parent.width
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: Theme.font_small
            color: Theme.text_secondary
            elide: Text.ElideRight
        }
        Text {
            objectName: "value"
            width: parent.width
            text: root.value
            textFormat: Text.PlainText
            font.family: Theme.family_mono
            font.pixelSize: Theme.font_emphasis
            font.weight: Font.Medium
            color: Theme.text
            elide: Text.ElideRight
        }
    }
}
