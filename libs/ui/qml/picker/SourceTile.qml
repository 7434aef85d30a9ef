import QtQuick
import Zavlink.Ui

// One tile of the share picker: a 16:9 thumbnail (or a placeholder), the
// "now showing" badge, the check mark of the selected tile, the title and a
// dimmer second line. Titles come from other programs: plain text.
Rectangle {
    id: root

    // The well behind a preview, darker than the picker.
    readonly property color thumbnail_fill: Theme.source_tile_thumbnail_fill
    readonly property color shown_badge_fill: Qt.alpha(Theme.surface_backdrop, 0xE0 / 255)

    property string tile_title: ""
    property string tile_subtitle: ""
    property var picture
    property bool shows_picture: false
    property bool shown_now: false
    property bool window_tile: false
    property bool selected: false
    readonly property real thumb_width: width - 16
    readonly property real thumb_height: thumb_width * 9 / 16

    signal clicked
    signal double_clicked

    height: thumb_height + 66
    radius: Theme.radius_150
    color: selected ? Theme.accent_wash : touch.containsMouse ? Theme.surface_menu : Theme.surface
    border.width: selected ? 2 : 1
    border.color: selected ? Theme.accent : touch.containsMouse ? Theme.border_hover : Theme.border_subtle

    Accessible.role: Accessible.Button
    Accessible.name: (window_tile ? "Окно: " : "Экран: ") + tile_title
    Accessible.description: tile_subtitle
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: root.clicked()

    ClickArea {
        id: touch
        objectName: "touch"
        onClicked: root.clicked()
        onDoubleClicked: root.double_clicked()
    }

    Rectangle {
        x: 8
        y: 8
        width: root.thumb_width
        height: root.thumb_height
        radius: Theme.radius_100
        color: root.thumbnail_fill
        clip: true

        FrameItem {
            objectName: "thumbnail"
            visible: root.shows_picture
            anchors.fill: parent
            image: root.picture // qmllint disable type
            corner_radius: Theme.radius_100
        }

        Column {
            visible: !root.shows_picture
            anchors.centerIn: parent
            width: parent.width
            spacing: Theme.space_100

            PathIcon {
                x: Math.max(0, parent.width - 30) / 2
                width: 30
                height: 30
                commands: root.window_tile ? Icons.session_source_window : Icons.session_source_screen
                color: Theme.text_disabled
            }
            CaptionText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.window_tile ? "Окно свёрнуто или ещё не снято" : "Снимаем миниатюру…"
                font.pixelSize: Theme.font_caption
            }
        }

        Rectangle {
            objectName: "shown_badge"
            visible: root.shown_now
            x: 8
            y: 8
            width: badge_text.implicitWidth + 16
            height: 22
            radius: height / 2
            color: root.shown_badge_fill
            border.width: 1
            border.color: Theme.success_border

            CaptionText {
                id: badge_text
                anchors.centerIn: parent
                text: "● показывается сейчас"
                font.pixelSize: Theme.font_caption
                color: Theme.success_text
            }
        }

        Rectangle {
            objectName: "check_mark"
            visible: root.selected
            x: root.thumb_width - 34
            y: 8
            width: 26
            height: 26
            radius: height / 2
            color: Theme.accent

            PathIcon {
                x: 5
                y: 5
                width: 16
                height: 16
                stroke_width: 2.6
                commands: Icons.check
                color: Theme.on_accent
            }
        }
    }

    Row {
        x: Theme.space_150
        y: root.thumb_height + 18
        width: root.width - 24
        height: 18
        spacing: 7

        PathIcon {
            y: 2
            width: 14
            height: 14
            commands: root.window_tile ? Icons.session_source_window : Icons.session_source_screen
            color: root.selected ? Theme.accent : Theme.text_body
        }
        BodyText {
            objectName: "title"
            width: root.width - 45
            height: 18
            text: root.tile_title
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            font.weight: Font.Medium
            color: root.selected ? Theme.accent_text : Theme.text

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    CaptionText {
        objectName: "subtitle"
        x: 12
        y: root.thumb_height + 39
        width: root.width - 24
        text: root.tile_subtitle
        elide: Text.ElideRight
        font.pixelSize: Theme.font_caption

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
