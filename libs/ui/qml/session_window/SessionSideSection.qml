pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// A section of the side panel: an upper-case caption with a link at the
// right end, then one row per model row (8 px apart).
Column {
    id: root

    property string caption: ""
    property string link_text: ""
    property string link_label: ""
    property alias model: rows.model
    property alias delegate: rows.delegate

    signal link_clicked

    width: 240
    spacing: Theme.space_100

    Item {
        objectName: "header"
        width: root.width
        height: Math.max(caption_text.implicitHeight, link.implicitHeight)

        SessionCaption {
            id: caption_text

            objectName: "caption"
            width: root.width - link.width
            height: parent.height
            text: root.caption
            font.pixelSize: Theme.font_body
        }
        CaptionText {
            id: link

            objectName: "link"
            x: root.width - width
            height: parent.height
            text: root.link_text
            color: link_area.containsMouse ? Theme.accent_hover : Theme.accent
            verticalAlignment: Text.AlignVCenter

            Accessible.role: Accessible.Button
            Accessible.name: root.link_label
            Accessible.onPressAction: root.link_clicked()

            ClickArea {
                id: link_area

                objectName: "link_area"
                onClicked: root.link_clicked()
            }
        }
    }

    Repeater {
        id: rows
    }
}
