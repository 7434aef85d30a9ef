import QtQuick
import Zavlink.Ui

// The body of a voice message: play/stop button, progress track and
// "Голосовое · 0:12". The button raises `toggled`; whether it plays is the
// controller's answer through `playing`.
Item {
    id: root

    property string message_id: ""
    property string voice_length: ""
    property bool outgoing: false
    property bool playing: false
    property real progress: 0
    // The track of an own message's player.
    readonly property color own_track: Qt.alpha(Theme.accent, 0x40 / 255)

    signal toggled(string id)

    implicitHeight: 34

    Rectangle {
        objectName: "play_button"
        y: 2
        width: 32
        height: 32
        radius: height / 2
        color: play_area.containsMouse ? Theme.accent_hover : Theme.accent

        Accessible.role: Accessible.Button
        Accessible.name: root.playing ? "Остановить" : "Слушать голосовое"

        ClickArea {
            id: play_area

            onClicked: root.toggled(root.message_id)
        }

        RowPathIcon {
            objectName: "play_icon"
            x: 9
            y: 9
            width: 14
            height: 14
            stroke_width: 2.4
            color: Theme.on_accent
            commands: root.playing ? Icons.pause : Icons.play
        }
    }

    Column {
        x: 42
        width: Math.max(0, root.width - 42)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        Rectangle {
            objectName: "track"
            width: parent.width
            height: 4
            radius: height / 2
            color: root.outgoing ? root.own_track : Theme.border

            Rectangle {
                objectName: "fill"
                height: 4
                radius: height / 2
                color: Theme.accent
                width: root.playing ? parent.width * Math.max(0, Math.min(1, root.progress)) : 0
            }
        }

        CaptionText {
            text: "Голосовое · " + root.voice_length
            color: root.outgoing ? Theme.accent_text_light : Theme.text_secondary

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
