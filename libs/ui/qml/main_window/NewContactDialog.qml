import QtQuick
import Zavlink.Ui

// The add-contact dialog: an ID or user name and a name for the new contact.
// Until the dialog is built it shows its frame and first field only.
ModalDialogFrame {
    id: root

    property MainWindowFacade main
    // The input that takes the keyboard focus when the dialog opens.
    readonly property Item focus_input: field.input

    title: "Новый контакт"

    DialogTextField {
        id: field

        x: 24
        y: 72
        width: root.panel_width - 48
        text: root.main ? root.main.new_contact_dialog.add_contact_field1_text : ""
    }
}
