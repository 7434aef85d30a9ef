pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The add-contact dialog: an ID, username, address or fallback code and a
// name of one's own for it. The line is classified as it is typed (badge,
// hint, red border for what is no target); Enter or the button adds when it
// can be added and no username lookup runs.
ContactDialogForm {
    id: root

    property MainWindowFacade main
    readonly property NewContactDialogFacade dialog: main ? main.new_contact_dialog : null
    // The input that takes the keyboard focus when the dialog opens.
    readonly property Item focus_input: id_field.input
    readonly property var input_check: dialog ? dialog.check_id_form(id_field.text) : ({})
    readonly property bool busy: dialog ? dialog.add_contact_busy : false
    readonly property bool can_add: input_check.valid === true && !busy
    readonly property bool unrecognised: input_check.kind === UiStates.TargetKind.Unrecognised
    readonly property string add_label: busy ? "Ищу…" : "Добавить контакт"
    readonly property color lookup_color: {
        if (input_check.valid === true)
            return Theme.success_text;
        return unrecognised ? Theme.error_text : Theme.text_muted;
    }

    function close() {
        if (root.main)
            root.main.add_contact_dialog_open = false;
    }
    function submit() {
        if (root.can_add)
            root.dialog.add_contact(id_field.text, root.name_text);
    }

    title: "Новый контакт"
    onScrim_clicked: if (!root.busy)
        root.close()
    onClose_requested: if (!root.busy)
        root.close()
    onDismissed: root.close()
    name_text: root.dialog ? root.dialog.add_contact_field2_text : ""
    name_enabled: !root.busy
    onName_edited: text => root.dialog.add_contact_field2_text = text
    onName_accepted: root.submit()
    accept_name: "add_button"
    accept_label: root.add_label
    accept_active: root.can_add
    onAccept_clicked: root.submit()

    lead: [
        BodyText {
            width: 432 - 56
            text: "Введите ID или ник — мы сами поймём, что это."
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.font_default
            color: Theme.text_secondary
        },
        Column {
            width: 432
            spacing: Theme.space_075

            Item {
                width: 432
                height: 18

                ProfileFieldLabel {
                    text: "ID или ник"
                }
                Row {
                    objectName: "lookup_badge"
                    x: 432 - width
                    height: 18
                    spacing: 5

                    PartLoader {
                        objectName: "lookup_dot"
                        active: badge_text.text !== ""
                        width: 6
                        height: 18
                        sourceComponent: LookupStatusDot {
                            dot_color: root.lookup_color
                        }
                    }
                    CaptionText {
                        id: badge_text

                        objectName: "lookup_text"
                        height: 18
                        text: root.input_check.title !== undefined ? root.input_check.title : ""
                        verticalAlignment: Text.AlignVCenter
                        font.weight: Font.DemiBold
                        color: root.lookup_color
                    }
                }
            }
            FormInput {
                id: id_field

                objectName: "id_field"
                box_width: 432
                label: "ID или ник"
                placeholder: "327 253 087 или @nick"
                monospace: true
                font_size: 14
                invalid: root.unrecognised
                enabled: !root.busy
                text: root.dialog ? root.dialog.add_contact_field1_text : ""
                onEdited: text => root.dialog.add_contact_field1_text = text
                onAccepted: root.submit()
            }
            BodyText {
                objectName: "id_hint"
                width: 432
                text: root.input_check.detail !== undefined ? root.input_check.detail : ""
                wrapMode: Text.WordWrap
                color: root.unrecognised ? Theme.error_text : Theme.text_muted
            }
        }
    ]

    trail: PartLoader {
        objectName: "add_error"
        active: root.dialog !== null && root.dialog.add_contact_error_text !== ""
        visible: active
        width: 432
        sourceComponent: BodyText {
            width: 432
            text: root.dialog.add_contact_error_text
            wrapMode: Text.WordWrap
            color: Theme.error_text
        }
    }
}
