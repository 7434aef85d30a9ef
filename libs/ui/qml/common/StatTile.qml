import QtQuick
import Zavlink.Ui

// A read-only tile: a grey caption over a value in the monospace face, in a
// dark rounded card. The value keeps its line while still empty.
Rectangle {
    id: root

    property string caption: ""
    property string value: ""

    implicitHeight: Theme.space_150 + caption_text.implicitHeight + Theme.space_050 + value_text.implicitHeight + Theme.space_150
    implicitWidth: Math.max(caption_text.implicitWidth, value_text.implicitWidth) + 2 * Theme.space_150
    color: Theme.surface
    border.width: 1
    border.color: Theme.border_subtle
    radius: Theme.radius_150

    CaptionText {
        id: caption_text

        objectName: "caption"
        x: Theme.space_150
        y: Theme.space_150
        width: Math.max(0, root.width - 2 * Theme.space_150)
        text: root.caption
        color: Theme.text_secondary

        Accessible.role: Accessible.StaticText
        Accessible.name: root.caption
    }

    MonoText {
        id: value_text

        objectName: "value"
        x: Theme.space_150
        y: Theme.space_150 + caption_text.height + Theme.space_050
        width: Math.max(0, root.width - 2 * Theme.space_150)
        // A space keeps the line's height while the value is unknown.
        text: root.value !== "" ? root.value : " "
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: Theme.font_emphasis
        font.weight: Font.Medium
        color: Theme.text

        Accessible.role: Accessible.StaticText
        Accessible.name: root.value
    }
}
