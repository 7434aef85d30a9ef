pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The form of the contact dialogs (a new contact, a contact edited): the
// close button, a body column with the dialog's own parts above (`lead`) and
// below (`trail`) the name field, "Название" with its hint, and the footer
// with "Отмена" and the dialog's own button. The dialog decides what each
// click does.
ModalDialogFrame {
    id: root

    property alias lead: lead_column.data
    property alias trail: trail_column.data
    property alias name_text: name_field.text
    property bool name_enabled: true
    readonly property alias name_input: name_field.input
    property string accept_name: ""
    property string accept_label: ""
    property bool accept_active: true

    // The close button or "Отмена".
    signal dismissed
    signal name_edited(string text)
    // Return in the name field.
    signal name_accepted
    signal accept_clicked

    panel_width: 480
    panel_height: footer.y + footer.height + 1
    closable: true
    onClose_clicked: root.dismissed()

    Column {
        id: body

        x: Theme.space_300
        y: 54
        width: 432
        spacing: Theme.space_250

        Column {
            id: lead_column

            width: 432
            spacing: Theme.space_250
        }

        Column {
            width: 432
            spacing: Theme.space_075

            ProfileFieldLabel {
                text: "Название"
            }
            FormInput {
                id: name_field

                objectName: "name_field"
                box_width: 432
                label: "Название"
                placeholder: "Например, «Офис — бухгалтерия»"
                enabled: root.name_enabled
                onEdited: text => root.name_edited(text)
                onAccepted: root.name_accepted()
            }
            BodyText {
                width: 432
                text: "Как контакт будет подписан у вас. Видите его только вы."
                wrapMode: Text.WordWrap
                color: Theme.text_muted
            }
        }

        Column {
            id: trail_column

            width: 432
            spacing: Theme.space_250
        }
    }

    DialogFooter {
        id: footer

        x: 1
        y: body.y + body.height + 24
        width: root.panel_width - 2

        OutlineButton {
            objectName: "cancel_button"
            label: "Отмена"
            onClicked: root.dismissed()
        }
        AccentButton {
            objectName: root.accept_name
            label: root.accept_label
            active: root.accept_active
            onClicked: root.accept_clicked()
        }
    }
}
