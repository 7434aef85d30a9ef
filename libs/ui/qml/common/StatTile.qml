import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// A read-only tile: a grey caption over a value in the monospace face, in a
// dark rounded card. The value keeps its line while still empty.
Rectangle {
    id: root

    property string caption: ""
    property string value: ""

    implicitHeight: 12 + caption_text.implicitHeight + 4 + value_text.implicitHeight + 12
    implicitWidth: Math.max(caption_text.implicitWidth, value_text.implicitWidth) + 24
    color: Theme.surface
    border.width: 1
    border.color: Theme.border_subtle
    radius: Theme.radius_field

    T.Label {
        id: caption_text

        objectName: "caption"
        x: 12
        y: 12
        width: Math.max(0, root.width - 24)
        text: root.caption
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_small
        color: Theme.text_secondary

        Accessible.role: Accessible.StaticText
        Accessible.name: root.caption
    }

    T.Label {
        id: value_text

        objectName: "value"
        x: 12
        y: 12 + caption_text.height + 4
        width: Math.max(0, root.width - 24)
        // A space keeps the line's height while the value is unknown.
        text: root.value !== "" ? root.value : " "
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.family_mono
        font.pixelSize: Theme.font_emphasis
        font.weight: Font.Medium
        color: Theme.text

        Accessible.role: Accessible.StaticText
        Accessible.name: root.value
    }
}
