import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The confirmation under a trusted device: "Отмена" or "Убрать".
RowLayout {
    id: root

    // "Убрать" while pressed.
    readonly property color confirm_pressed: Theme.remove_trust_confirm_confirm_pressed

    signal cancel
    signal confirm

    spacing: Theme.space_100

    Item {
        Layout.preferredWidth: 52
    }

    BodyText {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: "Устройству снова понадобится подтверждение."
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.font_default
    }

    OutlineButton {
        objectName: "cancel_remove_button"
        Layout.alignment: Qt.AlignVCenter
        label: "Отмена"
        tab_stop: false
        onClicked: root.cancel()
    }

    DangerButton {
        objectName: "confirm_remove_button"
        Layout.alignment: Qt.AlignVCenter
        label: "Убрать"
        pressed_color: root.confirm_pressed
        onClicked: root.confirm()
    }
}
