pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The text chat of a remote session: message bubbles above an input row with
// optional attach buttons, the message field and the send button. `enabled`
// false makes the whole panel inert and shows `disabled_text` when empty.
Item {
    id: root

    // Rows with the roles `meta`, `text` and `mine` (ChatMessageModel), oldest first.
    property var messages: []
    property string empty_text: "Сообщений пока нет. Напишите, что нужно сделать."
    property string disabled_text: "Чат недоступен"
    property bool can_attach_files: false
    property bool can_attach_folder: false

    readonly property int attach_cells: (can_attach_files ? 1 : 0) + (can_attach_files && can_attach_folder ? 1 : 0)
    readonly property real list_height: Math.max(0, height - 44 - 8)
    // The message field has the keyboard (the owner keeps keys local then).
    readonly property bool field_focused: field.activeFocus

    signal send(string text)
    signal attach_files
    signal attach_folder

    // Replaces the field's text and reports it as edited.
    function set_text(text: string) {
        field.text = text;
        field.textEdited();
    }

    // Selects from UTF-8 byte offset `start` (the anchor) to `end` (the cursor).
    function set_selection_offsets(start: int, end: int) {
        const text = field.text;
        field.select(UiText.utf8_offset_to_index(text, start), UiText.utf8_offset_to_index(text, end));
    }

    // Brings the newest line into view (the list is laid out first, so a
    // row added a moment ago counts).
    function scroll_to_end() {
        rows.forceLayout();
        list.contentY = Math.max(0, list.contentHeight - list.height);
    }

    // Enter in the field and the send button: the text goes out exactly as
    // typed, then the field is emptied; an empty field sends nothing.
    function send_action() {
        if (!root.enabled)
            return;
        const text = field.text;
        if (text === "")
            return;
        root.send(text);
        field.text = "";
    }

    Flickable {
        id: list

        objectName: "message_list"
        width: root.width
        height: root.list_height
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, rows.implicitHeight)

        // Short conversations sit at the bottom and grow upwards.
        Column {
            id: rows

            width: list.width
            y: list.contentHeight - implicitHeight
            spacing: Theme.space_100

            Repeater {
                id: repeater

                objectName: "message_rows"
                model: root.messages
                delegate: ChatMessageRow {
                    width: rows.width
                    max_width: 0.86 * root.width
                }
            }
        }
    }

    PartLoader {
        objectName: "empty_state"
        active: repeater.count === 0
        width: root.width
        height: root.list_height
        sourceComponent: CaptionText {
            text: root.enabled ? root.empty_text : root.disabled_text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            // Centred, it may reach into the gap under the list (and as far
            // above), never over the field: a list with less room shows none.
            visible: contentHeight <= height + 2 * Theme.space_100

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Item {
        objectName: "input_row"
        y: root.height - 44
        width: root.width
        height: 44

        PartLoader {
            objectName: "attach_files_button"
            active: root.can_attach_files
            sourceComponent: AttachIconButton {
                icon: Icons.session_attach
                label: "Отправить файлы"
                onClicked: root.attach_files()
            }
        }

        PartLoader {
            objectName: "attach_folder_button"
            active: root.can_attach_files && root.can_attach_folder
            x: 52
            sourceComponent: AttachIconButton {
                icon: Icons.folder
                label: "Отправить папку"
                onClicked: root.attach_folder()
            }
        }

        Rectangle {
            id: frame

            objectName: "field_frame"
            x: root.attach_cells * 52
            width: root.width - root.attach_cells * 52 - 52
            height: 44
            radius: Theme.radius_125
            color: Theme.surface_sunken
            border.width: 1
            border.color: field.activeFocus ? Theme.accent : Theme.border

            T.TextField {
                id: field

                objectName: "message_field"
                x: 14
                width: frame.width - 28
                height: 44
                padding: 0
                color: Theme.text
                selectionColor: Theme.selection
                selectedTextColor: SchemePalette.background
                verticalAlignment: TextInput.AlignVCenter
                onAccepted: root.send_action()

                Accessible.role: Accessible.EditableText
                Accessible.name: "Сообщение"
            }

            PartLoader {
                objectName: "placeholder"
                active: field.text === ""
                x: 14
                height: 44
                sourceComponent: T.Label {
                    text: "Сообщение…"
                    textFormat: Text.PlainText
                    color: Theme.text_disabled
                    verticalAlignment: Text.AlignVCenter

                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Rectangle {
            objectName: "send_button"
            x: root.width - 44
            width: 44
            height: 44
            radius: Theme.radius_125
            color: !root.enabled ? Theme.accent_disabled : send_area.pressed ? Theme.accent_pressed : send_area.containsMouse ? Theme.accent_hover : Theme.accent

            Accessible.role: Accessible.Button
            Accessible.name: "Отправить"

            ClickArea {
                id: send_area

                onClicked: root.send_action()
            }

            PathIcon {
                x: 13
                y: 13
                width: 18
                height: 18
                commands: Icons.arrow_right
                stroke_width: 2.2
                color: Theme.on_accent
            }
        }
    }
}
