import QtQuick
import Zavlink.Ui

// The new-chat dialog: search for people or type an ID.
// Until the dialog is built it shows its frame and first field only.
ModalDialogFrame {
    id: root

    property MainWindowFacade main
    // The input that takes the keyboard focus when the dialog opens.
    readonly property Item focus_input: field.input

    title: "Новый чат"

    DialogTextField {
        id: field

        x: 24
        y: 72
        width: root.panel_width - 48
    }
}
