pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The form that calls one more participant: an ID field with the
// "Позвонить" button, a message line, and the contacts to call with one
// click. Whatever way is used (button, Enter, a contact), it raises `call`
// with the ID exactly as typed or as the contact row holds it; checking the
// ID is the controller's business. Contact rows: `key` (shown under the
// name), `id` (what a click calls) and `name`. Tab goes round the field,
// the button and the contacts in that order and stays inside the form;
// Enter on the button or a contact calls as a click does.
Item {
    id: root

    property alias text: field.text
    property string status_text: ""
    property var contacts: null

    signal call(string id)

    readonly property real inner_width: Math.max(0, width - 24)
    readonly property int contact_count: rows.count

    function request(id) {
        if (id !== "")
            root.call(id);
    }

    implicitWidth: 380
    implicitHeight: column.implicitHeight

    TabFence {
    }

    Column {
        id: column

        x: Theme.space_150
        width: root.inner_width
        bottomPadding: Theme.space_125
        spacing: Theme.space_100

        Item {
            objectName: "input_row"
            width: root.inner_width
            height: 40

            Rectangle {
                objectName: "id_field"
                width: Math.max(0, root.inner_width - 100 - 8)
                height: 40
                radius: Theme.radius_125
                color: Theme.surface_sunken
                border.width: 1
                border.color: field.activeFocus ? Theme.accent : Theme.border

                TextInput {
                    id: field

                    objectName: "id_input"
                    focus: true
                    activeFocusOnTab: true
                    x: Theme.space_150
                    width: Math.max(0, parent.width - 24)
                    height: 40
                    clip: true
                    color: Theme.text
                    selectionColor: Theme.selection
                    selectedTextColor: Theme.selection_text
                    selectByMouse: true
                    verticalAlignment: TextInput.AlignVCenter
                    font.family: Theme.family_mono
                    font.pixelSize: Theme.font_default
                    onAccepted: root.request(text)

                    Accessible.role: Accessible.EditableText
                    Accessible.name: "ID, например 482 913 053"
                }
                BodyText {
                    objectName: "placeholder"
                    visible: field.text === ""
                    x: Theme.space_150
                    height: 40
                    text: "ID, например 482 913 053"
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.font_default
                    color: Theme.text_disabled
                }
            }

            Rectangle {
                objectName: "call_button"
                x: root.inner_width - 100
                width: 100
                height: 40
                radius: Theme.radius_125
                color: {
                    if (field.text === "")
                        return Theme.accent_disabled;
                    return button_area.containsMouse ? Theme.accent_hover : Theme.accent;
                }

                Accessible.role: Accessible.Button
                Accessible.name: "Позвонить"
                Accessible.onPressAction: root.request(field.text)

                TabStop {
                    objectName: "key_stop"
                    active: field.text !== ""
                    onActivated: root.request(field.text)
                }
                ClickArea {
                    id: button_area

                    objectName: "area"
                    enabled: field.text !== ""
                    onClicked: root.request(field.text)
                }
                BodyText {
                    objectName: "caption"
                    anchors.centerIn: parent
                    text: "Позвонить"
                    font.weight: Font.DemiBold
                    color: field.text === "" ? Theme.accent_disabled_text : Theme.on_accent

                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Позвонить"
                }
            }
        }

        CaptionText {
            objectName: "status_line"
            visible: root.status_text !== ""
            width: root.inner_width
            text: root.status_text
            color: Theme.accent_text
            wrapMode: Text.Wrap

            Accessible.role: Accessible.StaticText
            Accessible.name: root.status_text
        }

        CaptionText {
            objectName: "contacts_header"
            visible: root.contact_count > 0
            width: root.inner_width
            text: "ИЗ КОНТАКТОВ"
            font.pixelSize: Theme.font_caption
            font.letterSpacing: 1
            color: Theme.text_secondary

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        CaptionText {
            objectName: "no_contacts"
            visible: root.contact_count === 0
            width: root.inner_width
            text: "Контактов пока нет — введите ID."

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Repeater {
            id: rows

            model: root.contacts
            delegate: Rectangle {
                id: contact

                required property var model
                required property string key
                required property string name
                // `id` cannot be a QML property's name.
                readonly property string call_id: model.id

                objectName: "contact"
                width: root.inner_width
                height: 44
                radius: Theme.radius_125
                color: contact_area.containsMouse ? Theme.surface_hover : "transparent"

                Accessible.role: Accessible.Button
                Accessible.name: "Позвать " + contact.name
                Accessible.onPressAction: root.request(contact.call_id)

                TabStop {
                    objectName: "key_stop"
                    onActivated: root.request(contact.call_id)
                }
                ClickArea {
                    id: contact_area

                    objectName: "area"
                    onClicked: root.request(contact.call_id)
                }

                PathIcon {
                    x: 10
                    y: 14
                    width: 16
                    height: 16
                    color: Theme.text_body
                    commands: Icons.invite_person
                }

                Column {
                    x: 10 + 16 + 10
                    width: Math.max(0, contact.width - 2 * 10 - 2 * 16 - 2 * 10)
                    anchors.verticalCenter: parent.verticalCenter

                    BodyText {
                        objectName: "name"
                        width: parent.width
                        text: contact.name
                        color: Theme.text
                        elide: Text.ElideRight
                        maximumLineCount: 1

                        Accessible.role: Accessible.StaticText
                        Accessible.name: contact.name
                    }
                    MonoText {
                        objectName: "display_id"
                        width: parent.width
                        text: contact.key
                        font.pixelSize: Theme.font_caption
                        color: Theme.text_muted
                        elide: Text.ElideRight
                        maximumLineCount: 1

                        Accessible.role: Accessible.StaticText
                        Accessible.name: contact.key
                    }
                }

                PathIcon {
                    x: contact.width - 10 - 16
                    y: 14
                    width: 16
                    height: 16
                    color: Theme.accent
                    commands: Icons.phone
                }
            }
        }
    }
}
