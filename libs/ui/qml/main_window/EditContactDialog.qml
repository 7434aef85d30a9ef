pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The edit-contact dialog for the contact in its facade's edit_contact_data
// (a contact card's record): rename (a changed name only), delete after a
// second question, and for a trusted device its rights and "Убрать доверие".
ContactDialogForm {
    id: root

    property MainWindowFacade main
    readonly property EditContactDialogFacade dialog: main ? main.edit_contact_dialog : null
    // The input that takes the keyboard focus when the dialog opens.
    readonly property Item focus_input: root.name_input
    // The contact's record is a map: its fields are looked up by name.
    readonly property var contact: dialog ? dialog.edit_contact_data : ({})
    readonly property string display_name: text_of("name")
    readonly property string key: text_of("target")
    readonly property string key_hex: text_of("trusted_key")
    property bool confirming_delete: false
    property bool trust_removed: false
    // The switches start from the record and then keep what the user chose.
    property bool rights_control: contact["rights_control"] === true
    property bool rights_clipboard: contact["rights_clipboard"] === true
    property bool rights_files: contact["rights_files"] === true

    function text_of(field: string): string {
        const v = root.contact[field];
        return v !== undefined ? String(v) : "";
    }
    function close() {
        if (root.main)
            root.main.edit_contact_dialog_open = false;
    }
    function save() {
        if (root.name_text !== root.display_name)
            root.dialog.edit_contact(root.key, root.name_text);
        root.close();
    }
    function rights_changed() {
        root.dialog.trusted_rights_changed(root.key_hex, root.rights_control, root.rights_clipboard, root.rights_files);
    }

    // The question takes the keys, "Нет" first, once it is laid out and the
    // button it replaced is gone.
    Timer {
        id: focus_question

        interval: 0
        onTriggered: root.focus_within(confirmation.item)
    }

    title: "Изменить контакт"
    onScrim_clicked: root.close()
    // Escape steps back out of the delete question first.
    onClose_requested: {
        if (root.confirming_delete)
            root.confirming_delete = false;
        else
            root.close();
    }
    onDismissed: root.close()
    name_text: root.display_name
    onName_accepted: root.save()
    accept_name: "save_button"
    accept_label: "Сохранить"
    onAccept_clicked: root.save()

    lead: PartLoader {
        objectName: "id_line"
        active: root.text_of("target_display") !== ""
        visible: active
        width: 432 - 56
        sourceComponent: MonoText {
            text: root.text_of("target_display")
            wrapMode: Text.WrapAnywhere
            font.pixelSize: Theme.font_default
        }
    }

    trail: [
        PartLoader {
            objectName: "trust_block"
            active: root.contact["trusted"] === true && !root.trust_removed
            visible: active
            width: 432
            sourceComponent: Rectangle {
                height: trust_column.implicitHeight + 28
                radius: Theme.radius_150
                color: Theme.surface_sunken
                border.width: 1
                border.color: Theme.border_subtle

                Column {
                    id: trust_column

                    x: Theme.space_200
                    y: Theme.space_150
                    width: 400
                    spacing: Theme.space_050

                    Row {
                        height: 26
                        spacing: Theme.space_100

                        TrustedBadge {
                            y: 2
                        }
                        BodyText {
                            height: 22
                            width: 400 - 120
                            text: "Заходит без подтверждения. Кроме экрана:"
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                            color: Theme.text_secondary
                        }
                    }
                    TrustRightSwitchRow {
                        objectName: "right_control"
                        width: 400
                        text: "Управление мышью и клавиатурой"
                        checked: root.rights_control
                        onToggled: value => {
                            root.rights_control = value;
                            root.rights_changed();
                        }
                    }
                    TrustRightSwitchRow {
                        objectName: "right_clipboard"
                        width: 400
                        text: "Буфер обмена"
                        checked: root.rights_clipboard
                        onToggled: value => {
                            root.rights_clipboard = value;
                            root.rights_changed();
                        }
                    }
                    TrustRightSwitchRow {
                        objectName: "right_files"
                        width: 400
                        text: "Передача файлов"
                        checked: root.rights_files
                        onToggled: value => {
                            root.rights_files = value;
                            root.rights_changed();
                        }
                    }
                    Item {
                        width: 400
                        height: 48

                        DangerOutlineButton {
                            objectName: "remove_trust_button"
                            y: Theme.space_100
                            width: 400
                            label: "Убрать доверие"
                            onClicked: {
                                root.dialog.remove_contact_trust(root.key_hex);
                                root.trust_removed = true;
                            }
                        }
                    }
                }
            }
        },
        PartLoader {
            objectName: "delete_button"
            active: !root.confirming_delete
            visible: active
            width: 432
            sourceComponent: DangerOutlineButton {
                label: "Удалить контакт"
                onClicked: root.confirming_delete = true
            }
        },
        PartLoader {
            id: confirmation

            objectName: "delete_confirmation"
            active: root.confirming_delete
            visible: active
            width: 432
            onLoaded: focus_question.restart()
            sourceComponent: Rectangle {
                height: Math.max(64, question.implicitHeight + 24)
                radius: Theme.radius_150
                color: Theme.error_surface
                border.width: 1
                border.color: Theme.error_outline

                BodyText {
                    id: question

                    objectName: "delete_question"
                    x: Theme.space_200
                    width: 432 - 16 - 12 - no_button.width - yes_button.width - 16
                    height: parent.height
                    text: "Удалить «" + root.display_name + "» из контактов?"
                    wrapMode: Text.WordWrap
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.font_default
                }
                OutlineButton {
                    id: no_button

                    objectName: "delete_no"
                    x: yes_button.x - 8 - width
                    y: (parent.height - 40) / 2
                    button_height: 40
                    label: "Нет"
                    onClicked: root.confirming_delete = false
                }
                DangerButton {
                    id: yes_button

                    objectName: "delete_yes"
                    x: 432 - 12 - width
                    y: (parent.height - 40) / 2
                    button_height: 40
                    label: "Удалить"
                    onClicked: root.main.remove_contact(root.key)

                    TabStop {
                        onActivated: root.main.remove_contact(root.key)
                    }
                }
            }
        }
    ]
}
