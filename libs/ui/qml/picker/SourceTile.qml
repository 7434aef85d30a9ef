import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// One tile of the share picker: a 16:9 thumbnail (or a placeholder), the
// "now showing" badge, the check mark of the selected tile, the title and a
// dimmer second line. Titles come from other programs: plain text.
Rectangle {
    id: root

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
    radius: Theme.radius_field
    color: selected ? Theme.accent_wash : touch.containsMouse ? Theme.surface_menu : Theme.surface
    border.width: selected ? 2 : 1
    border.color: selected ? Theme.accent : touch.containsMouse ? Theme.border_hover : Theme.border_subtle

    Accessible.role: Accessible.Button
    Accessible.name: (window_tile ? "Окно: " : "Экран: ") + tile_title
    Accessible.description: tile_subtitle
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: root.clicked()

    MouseArea {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
        onDoubleClicked: root.double_clicked()
    }

    Rectangle {
        x: 8
        y: 8
        width: root.thumb_width
        height: root.thumb_height
        radius: Theme.radius_small
        color: Theme.thumbnail_background
        clip: true

        FrameItem {
            objectName: "thumbnail"
            visible: root.shows_picture
            anchors.fill: parent
            image: root.picture // qmllint disable type
            corner_radius: Theme.radius_small
        }

        Column {
            visible: !root.shows_picture
            anchors.centerIn: parent
            width: parent.width
            spacing: 8

            PathIcon {
                x: Math.max(0, parent.width - 30) / 2
                width: 30
                height: 30
                commands: root.window_tile ? Icons.session_source_window : Icons.session_source_screen
                color: Theme.text_disabled
            }
            T.Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.window_tile ? "Окно свёрнуто или ещё не снято" : "Снимаем миниатюру…"
                textFormat: Text.PlainText
                font.pixelSize: Theme.font_caption
                color: Theme.text_muted
            }
        }

        Rectangle {
            objectName: "shown_badge"
            visible: root.shown_now
            x: 8
            y: 8
            width: badge_text.implicitWidth + 16
            height: 22
            radius: 11
            color: Theme.shown_badge
            border.width: 1
            border.color: Theme.success_border

            T.Label {
                id: badge_text
                anchors.centerIn: parent
                text: "● показывается сейчас"
                textFormat: Text.PlainText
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
            radius: 13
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
        x: 12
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
        T.Label {
            objectName: "title"
            width: root.width - 45
            height: 18
            text: root.tile_title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Theme.font_body
            font.weight: Font.Medium
            color: root.selected ? Theme.accent_text : Theme.text

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    T.Label {
        objectName: "subtitle"
        x: 12
        y: root.thumb_height + 39
        width: root.width - 24
        text: root.tile_subtitle
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.font_caption
        color: Theme.text_muted

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
