import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The confirmation under a trusted device: "Отмена" or "Убрать", both stops
// of the Tab order.
RowLayout {
    id: root

    // "Убрать" while pressed.
    readonly property color confirm_pressed: Theme.remove_trust_confirm_confirm_pressed

    signal cancel
    signal confirm

    // One of the two buttons has the keyboard focus.
    function has_keys() {
        for (let at = root.Window.activeFocusItem; at; at = at.parent) {
            if (at === root)
                return true;
        }
        return false;
    }
    // "Отмена" first: the keyboard meets the way back before the removal.
    function take_keys() {
        const first = root.nextItemInFocusChain(true);
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason);
    }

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
        onClicked: root.cancel()
    }

    DangerButton {
        objectName: "confirm_remove_button"
        Layout.alignment: Qt.AlignVCenter
        label: "Убрать"
        pressed_color: root.confirm_pressed
        onClicked: root.confirm()

        TabStop {
            onActivated: root.confirm()
        }
    }
}
