import QtQuick
import Zavlink.Ui

// The green pill saying messages are sealed on this computer.
Rectangle {
    id: root

    property real max_width: 600
    readonly property real text_width: Math.min(note.implicitWidth, max_width - 16 - 16 - 10 - 20)

    width: 16 + 16 + 10 + text_width + 20
    height: note.height + 20
    radius: height / 2
    color: Theme.success_surface
    border.width: 1
    border.color: Theme.success_border

    PathIcon {
        objectName: "lock_icon"
        x: 16
        // Centred from 36 up; a lower pill keeps it at the top of its cell.
        y: Theme.space_125 + Math.max(0, root.height - 36) / 2
        width: 16
        height: 16
        color: Theme.success_text_pale
        commands: Icons.lock
    }

    BodyText {
        id: note

        objectName: "note_text"
        x: 42
        y: Theme.space_125
        width: root.text_width
        wrapMode: Text.WordWrap
        text: "Сообщения шифруются на вашем компьютере ключом устройства получателя — сервер их не читает."
        color: Theme.success_text_pale

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
