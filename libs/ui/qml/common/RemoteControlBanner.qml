import QtQuick
import Zavlink.Ui

// The amber strip of a call card while the peer drives this computer's
// mouse and keyboard, with the button that takes control back.
Rectangle {
    id: root

    signal take_back_control

    implicitHeight: 56
    height: 56
    color: Theme.accent_wash
    border.width: 1
    border.color: Theme.accent
    radius: Theme.radius_150

    Item {
        x: Theme.space_175
        width: 20
        height: 56
        PathIcon {
            y: 18
            width: 20
            height: 20
            color: Theme.accent
            commands: Icons.pointer
        }
    }
    BodyText {
        x: Theme.space_175 + 20 + Theme.space_125
        width: Math.max(0, root.width - Theme.space_175 - 20 - 2 * Theme.space_125 - 190 - Theme.space_100)
        height: 56
        text: "Собеседник управляет мышью и клавиатурой"
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    DialogButton {
        objectName: "take_back"
        x: root.width - Theme.space_100 - 190
        y: Theme.space_100
        width: 190
        height: 40
        text: "Забрать управление"
        text_color: Theme.accent_text
        onClicked: root.take_back_control()
    }
}
