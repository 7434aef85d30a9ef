import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The edit-contact dialog for the contact in its facade's edit_contact_data.
// Until the dialog is built it shows its frame and first field only.
Item {
    id: root

    property MainWindowFacade main
    // The input that takes the keyboard focus when the dialog opens.
    readonly property Item focus_input: field

    Rectangle {
        anchors.fill: parent
        color: "#B8050608"

        MouseArea {
            anchors.fill: parent
        }
    }

    Rectangle {
        x: (root.width - width) / 2
        y: (root.height - height) / 2
        width: 460
        height: 160
        radius: 18
        color: "#16181C"
        border.width: 1
        border.color: "#2A2E35"

        T.Label {
            x: 24
            y: 24
            text: "Контакт"
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.Bold
            color: "#EDEEF0"
        }

        Rectangle {
            x: 24
            y: 72
            width: parent.width - 48
            height: 44
            radius: 12
            color: "#0F1113"
            border.width: 1
            border.color: field.activeFocus ? "#F2B53A" : "#2A2E35"

            TextInput {
                id: field

                objectName: "dialog_field"
                x: 14
                width: parent.width - 28
                height: 44
                verticalAlignment: TextInput.AlignVCenter
                color: "#EDEEF0"
                font.pixelSize: 15
                selectByMouse: true
                text: root.main && root.main.edit_contact_dialog.edit_contact_data.name !== undefined
                      ? String(root.main.edit_contact_dialog.edit_contact_data.name) : ""
            }
        }
    }
}
