import QtQuick
import QtQuick.Templates as T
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
    radius: Theme.radius_field

    Item {
        x: 14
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
    T.Label {
        x: 14 + 20 + 10
        width: Math.max(0, root.width - 14 - 20 - 10 - 10 - 190 - 8)
        height: 56
        text: "Собеседник управляет мышью и клавиатурой"
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_body
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    DialogButton {
        objectName: "take_back"
        x: root.width - 8 - 190
        y: 8
        width: 190
        height: 40
        text: "Забрать управление"
        text_color: Theme.accent_text
        onClicked: root.take_back_control()
    }
}
