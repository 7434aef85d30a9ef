pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// One message bubble of the session chat: own messages on the right in a
// tinted bubble, the peer's on the left. The bubble is as wide as its text
// plus 24, at most `max_width`; longer text wraps inside it.
Item {
    id: row

    required property string meta
    required property string text
    required property bool mine
    property real max_width: 220

    implicitHeight: bubble.height

    Rectangle {
        id: bubble

        objectName: "bubble"
        radius: Theme.radius_150
        color: row.mine ? Theme.accent_wash : Theme.surface_raised
        width: Math.min(body.implicitWidth + 24, row.max_width)
        height: 8 + body.height + (meta_line.active ? 2 + meta_line.height : 0) + 8
        x: row.mine ? row.width - width : 0

        T.Label {
            id: body

            objectName: "message_text"
            x: 12
            y: 8
            width: bubble.width - 24
            text: row.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: row.mine ? Theme.accent_text_pale : Theme.text

            Accessible.role: Accessible.StaticText
            Accessible.name: row.text
        }

        PartLoader {
            id: meta_line

            objectName: "meta_line"
            active: row.meta !== ""
            x: 12
            y: body.y + body.height + 2
            width: bubble.width - 24
            sourceComponent: CaptionText {
                text: row.meta
                font.pixelSize: Theme.font_caption
                horizontalAlignment: row.mine ? Text.AlignRight : Text.AlignLeft

                Accessible.role: Accessible.StaticText
                Accessible.name: row.meta
            }
        }
    }
}
