pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// One conversation of the chat list: avatar, title and time, then the last
// message's preview with a "запрос" chip and the unread counter. A click
// raises `clicked`; the list decides what it opens.
Item {
    id: root

    required property string chat_id
    required property string letter
    required property string preview
    required property string time
    required property string title
    required property var avatar
    required property int hue
    required property int unread
    required property bool group
    required property bool has_avatar
    required property bool online
    required property bool request
    property bool selected: false

    signal clicked

    implicitHeight: 64
    height: 64

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: Theme.radius_150
        color: {
            if (root.selected)
                return Theme.surface_raised;
            return area.containsMouse ? Theme.surface_hover_subtle : "transparent";
        }
        border.width: root.selected ? 1 : 0
        border.color: Theme.border

        Accessible.role: Accessible.Button
        Accessible.name: root.title
        Accessible.selected: root.selected
    }

    ClickArea {
        id: area

        objectName: "row_area"
        onClicked: root.clicked()
    }

    Avatar {
        x: Theme.space_125
        y: 11
        size: 42
        photo: root.avatar
        has_photo: root.has_avatar
        initials: root.letter
        is_group: root.group
        color_seed: root.hue
        show_online: root.online
        backdrop_color: root.selected ? Theme.surface_raised : area.containsMouse ? Theme.surface_hover_subtle : Theme.surface_window
    }

    TitleText {
        id: title_label

        objectName: "title"
        x: 64
        y: Theme.space_150
        width: Math.max(0, root.width - 74 - time_label.implicitWidth - 8)
        text: root.title
        elide: Text.ElideRight
        maximumLineCount: 1

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    CaptionText {
        id: time_label

        objectName: "time"
        x: root.width - 10 - width
        y: Theme.space_175
        text: root.time
        color: root.unread > 0 ? Theme.accent : Theme.text_muted

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Row {
        x: 64
        y: 36
        width: root.width - 74
        height: 20
        spacing: Theme.space_075

        PartLoader {
            objectName: "request_part"
            active: root.request
            visible: active
            width: 58
            height: 20
            sourceComponent: TextChip {
                objectName: "request_chip"
                text: "запрос"
                text_color: Theme.accent_text
                background: Theme.accent_wash
                font_size: Theme.font_caption
                padding_x: 7
                height: 20
            }
        }

        BodyText {
            objectName: "preview"
            width: Math.max(0, root.width - 74 - (root.request ? 64 : 0) - (root.unread > 0 ? badge_width.width + 6 : 0))
            text: root.preview
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.text_secondary

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        PartLoader {
            objectName: "unread_part"
            active: root.unread > 0
            visible: active
            sourceComponent: Rectangle {
                objectName: "unread_badge"
                width: badge_width.width
                height: 20
                radius: height / 2
                color: Theme.accent

                CaptionText {
                    anchors.centerIn: parent
                    text: badge_width.text
                    font.pixelSize: Theme.font_caption
                    font.weight: Font.Bold
                    color: Theme.on_accent
                }
            }
        }
    }

    // The counter's text and width, also known while the badge is absent.
    TextMetrics {
        id: badge_metrics

        text: root.unread < 100 ? String(root.unread) : "99+"
        font.pixelSize: Theme.font_caption
        font.weight: Font.Bold
    }

    QtObject {
        id: badge_width

        readonly property string text: badge_metrics.text
        readonly property real width: Math.max(20, badge_metrics.advanceWidth + 12)
    }
}
