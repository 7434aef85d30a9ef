import QtQuick
import Zavlink.Ui

// The edit-contact dialog for the contact in its facade's edit_contact_data.
// Until the dialog is built it shows its frame and first field only.
ModalDialogFrame {
    id: root

    property MainWindowFacade main
    // The input that takes the keyboard focus when the dialog opens.
    readonly property Item focus_input: field.input
    // The contact's record is a map: its fields are looked up by name.
    readonly property var contact: main ? main.edit_contact_dialog.edit_contact_data : ({})

    title: "Контакт"

    DialogTextField {
        id: field

        x: 24
        y: 72
        width: root.panel_width - 48
        text: root.contact["name"] !== undefined ? String(root.contact["name"]) : ""
    }
}
