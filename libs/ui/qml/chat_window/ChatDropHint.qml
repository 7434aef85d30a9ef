import QtQuick
import Zavlink.Ui

// Over the chat window while files are dragged over it: let go to send, or
// the peer cannot take files at all. It does not take the drop itself.
Item {
    id: root

    property bool files_allowed: true
    // The cover over the chat while dragged files would be sent.
    readonly property color cover: Qt.alpha(Theme.surface_backdrop, 0xD9 / 255)

    width: 380
    height: 520

    Rectangle {
        objectName: "frame"
        x: 8
        y: 8
        width: 364
        height: 504
        radius: Theme.radius_175
        color: root.cover
        border.width: 2
        border.color: root.files_allowed ? Theme.accent : Theme.error

        TitleText {
            objectName: "hint_text"
            x: Theme.space_250
            width: 324
            y: (504 - height) / 2
            text: root.files_allowed ? "Отпустите, чтобы отправить собеседнику" : "Собеседнику нельзя отправить файлы: нужна версия 0.7 или новее"
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.font_emphasis
            color: root.files_allowed ? Theme.accent_text : Theme.error_text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
