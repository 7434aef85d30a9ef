pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The new-chat dialog: search people by nick, ID or contact name and tick
// them; one makes a direct chat, several a group (up to 20 with the user).
// The same dialog edits a group's members. The controller keeps the ticks
// and the list; the dialog shows them and reports the user's actions.
ModalDialogFrame {
    id: root

    property MainWindowFacade main
    readonly property NewChatDialogFacade dialog: main ? main.new_chat_dialog : null
    // The input that takes the keyboard focus when the dialog opens.
    readonly property Item focus_input: search.input
    readonly property int row_count: rows.count
    // At least 120, else the rows' height, at most 300.
    readonly property real list_height: Math.max(120, Math.min(row_count * 58 + 8, 300))

    title: dialog ? dialog.new_chat_title : ""
    panel_width: 540
    panel_height: footer.y + footer.height + 1
    closable: true
    onClose_clicked: root.dialog.close_new_chat()
    onScrim_clicked: root.dialog.close_new_chat()
    onClose_requested: root.dialog.close_new_chat()

    // Enter in either field or on a person sends, as the button would.
    function submit() {
        if (root.dialog && root.dialog.new_chat_can_send)
            root.dialog.new_chat_send();
    }

    BodyText {
        id: subtitle

        objectName: "subtitle"
        x: Theme.space_300
        y: 54
        width: root.panel_width - 24 - 72
        text: root.dialog ? root.dialog.new_chat_subtitle : ""
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.font_default
        color: Theme.text_secondary

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Column {
        id: body

        x: Theme.space_300
        y: subtitle.y + subtitle.height + 24
        width: 492
        spacing: Theme.space_175

        SearchField {
            id: search

            objectName: "search_field"
            width: 492
            height: 44
            background: Theme.surface_sunken
            border_color: Theme.border
            label: "Ник, ID или имя из контактов"
            placeholder: "Ник (@ivan), ID или имя из контактов"
            text: root.dialog ? root.dialog.new_chat_search_text : ""
            onEdited: text => {
                root.dialog.new_chat_search_text = text;
                root.dialog.write_to_id(text);
            }
            onAccepted: root.submit()
        }

        Item {
            objectName: "candidate_list"
            width: 492
            height: root.list_height

            // 4 px wider on each side and 4 down, so that a row's focus
            // outline is not cut off by the list's edges.
            Flickable {
                id: list

                objectName: "candidate_view"
                x: -4
                width: 500
                height: parent.height
                clip: true
                contentWidth: 500
                contentHeight: Math.max(height, column.implicitHeight + 4)
                boundsBehavior: Flickable.StopAtBounds

                // A row reached by Tab scrolls into sight with its outline.
                function reveal(row) {
                    const top = row.mapToItem(list.contentItem, 0, 0).y - 4;
                    const bottom = top + row.height + 8;
                    if (top < contentY)
                        contentY = Math.max(0, top);
                    else if (bottom > contentY + height)
                        contentY = Math.min(contentHeight - height, bottom - height);
                }

                Column {
                    id: column

                    x: Theme.space_050
                    y: Theme.space_050
                    width: 492
                    spacing: Theme.space_025

                    Repeater {
                        id: rows

                        model: root.dialog ? root.dialog.new_chat_results : null

                        delegate: ChatCandidateRow {
                            id: candidate

                            required property var model

                            objectName: "candidate_" + model.id_text
                            width: 492
                            id_text: model.id_text
                            letter: model.letter
                            subtitle: model.subtitle
                            name: model.name
                            avatar: model.avatar
                            hue: model.hue
                            has_avatar: model.has_avatar
                            selected: model.selected
                            staff: model.staff
                            onClicked: root.dialog.chat_selected(id_text)
                            onSubmitted: root.submit()
                            onKey_focusedChanged: if (key_focused)
                                list.reveal(candidate)
                        }
                    }

                    PartLoader {
                        objectName: "empty_part"
                        active: root.row_count === 0
                        visible: active
                        width: 492
                        sourceComponent: BodyText {
                            objectName: "empty_text"
                            text: root.dialog ? root.dialog.new_chat_empty_text : ""
                            wrapMode: Text.WordWrap
                            font.pixelSize: Theme.font_default
                            color: Theme.text_secondary

                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }

            PartLoader {
                objectName: "scroll_bar_part"
                active: list.contentHeight > list.height + 1
                visible: active
                anchors.fill: parent
                sourceComponent: PageScrollBar {
                    area: list
                }
            }
        }

        PartLoader {
            objectName: "group_name_part"
            active: root.dialog !== null && root.dialog.new_chat_name_shown
            visible: active
            width: 492
            sourceComponent: FormInput {
                objectName: "group_name_field"
                box_width: 492
                label: "Название группы"
                placeholder: "Название группы"
                text: root.dialog.new_chat_group_name
                onEdited: text => root.dialog.new_chat_group_name = text
                onAccepted: root.submit()
            }
        }

        PartLoader {
            objectName: "error_part"
            active: root.dialog !== null && root.dialog.new_chat_text !== ""
            visible: active
            width: 492
            sourceComponent: BodyText {
                objectName: "error_text"
                text: root.dialog.new_chat_text
                wrapMode: Text.WordWrap
                color: Theme.error_text

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    DialogFooter {
        id: footer

        x: 1
        y: body.y + body.height + 20
        width: root.panel_width - 2

        OutlineButton {
            objectName: "cancel_button"
            label: "Отмена"
            onClicked: root.dialog.close_new_chat()
        }
        AccentButton {
            objectName: "send_button"
            label: root.dialog ? root.dialog.new_chat_button_text : ""
            active: root.dialog !== null && root.dialog.new_chat_can_send
            // Its click area is off while nobody is ticked.
            onClicked: root.dialog.new_chat_send()
        }
    }
}
