pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The messenger page: the chat list on the left (heading, filter, offline
// notice, chats newest first with their empty states), the open
// conversation or the placeholder on the right. It fills the page area and
// scrolls its own lists.
Item {
    id: root

    property MainWindowFacade main
    readonly property MessengerPageFacade page: main ? main.messenger : null
    property int scroll_serial: 0
    property int focus_serial: 0
    // The chats are more than 1 px taller than their list: it shows its bar.
    readonly property bool chat_list_scrollable: list.contentHeight > list.height + 1

    // The page shows again with a chat open: its end comes into view.
    onVisibleChanged: {
        if (visible && page !== null && page.open_chat_id !== "")
            page.conversation_shown();
    }

    Connections {
        target: root.page

        function onScroll_to_end() {
            root.scroll_serial += 1;
        }

        function onFocus_composer() {
            root.focus_serial += 1;
        }
    }

    Item {
        id: pane

        objectName: "chat_list_pane"
        width: 300
        height: root.height

        // The pane's heading and its "Новый чат", which starts a chat or a
        // group whatever is open on the right.
        Item {
            id: heading

            objectName: "pane_heading"
            x: 16
            y: 28
            width: 267
            height: 44

            TitleText {
                height: parent.height
                verticalAlignment: Text.AlignVCenter
                text: "Сообщения"
                font.pixelSize: Theme.font_window_title
                font.weight: Font.Bold
                font.letterSpacing: -0.5

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Rectangle {
                objectName: "pane_new_chat_button"
                x: parent.width - width
                width: 44
                height: 44
                radius: Theme.radius_150
                color: {
                    if (pane_new_area.pressed)
                        return Theme.accent_pressed;
                    return pane_new_area.containsMouse ? Theme.accent_hover : Theme.accent;
                }

                Accessible.role: Accessible.Button
                Accessible.name: "Новый чат"
                Accessible.onPressAction: root.page.new_chat()

                PathIcon {
                    x: 12
                    y: 12
                    width: 20
                    height: 20
                    stroke_width: 2
                    color: Theme.on_accent
                    commands: Icons.edit
                }

                ClickArea {
                    id: pane_new_area

                    objectName: "pane_new_chat_area"
                    onClicked: root.page.new_chat()
                }
            }
        }

        SearchField {
            id: search

            objectName: "chat_search"
            x: Theme.space_200
            y: heading.y + heading.height + 16
            width: 267
            placeholder: "Поиск по чатам"
            text: root.page ? root.page.chat_search_text : ""
            input.activeFocusOnTab: true
            onEdited: text => {
                root.page.chat_search_text = text;
                root.page.refresh_chats();
            }
            // Escape clears the filter: every chat shows again.
            Keys.onEscapePressed: event => {
                if (!root.page || root.page.chat_search_text === "") {
                    event.accepted = false;
                    return;
                }
                // Typing took the field off the facade's binding: both are cleared.
                search.text = "";
                root.page.chat_search_text = "";
                root.page.refresh_chats();
            }
        }

        PartLoader {
            id: offline

            objectName: "offline_banner_part"
            active: root.page !== null && !root.page.messenger_online
            x: Theme.space_200
            y: search.y + search.height + 16
            width: 267
            visible: active
            sourceComponent: BodyText {
                objectName: "offline_banner"
                width: 267
                wrapMode: Text.WordWrap
                text: "Нет связи с сервером сообщений — новые придут, когда связь появится."
                color: Theme.accent_text_pale

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Flickable {
            id: list

            objectName: "chat_list"
            x: Theme.space_200
            y: offline.visible ? offline.y + offline.height + 16 : offline.y
            width: 267
            height: Math.max(0, pane.height - y - 16)
            contentWidth: width
            contentHeight: list_column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick

            Column {
                id: list_column

                width: list.width
                spacing: Theme.space_025

                Repeater {
                    objectName: "chat_rows"
                    model: root.page ? root.page.chat_list : null

                    delegate: ChatListRow {
                        width: list.width
                        selected: root.page !== null && chat_id === root.page.open_chat_id
                        onClicked: root.page.open_conversation(chat_id)
                    }
                }

                PartLoader {
                    objectName: "search_empty_part"
                    active: root.page !== null && root.page.chat_search_empty_shown
                    visible: active
                    width: list.width
                    sourceComponent: BodyText {
                        width: list.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "Ничего не нашлось."
                        font.pixelSize: Theme.font_default
                        color: Theme.text_secondary

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                PartLoader {
                    objectName: "empty_state_part"
                    active: root.page !== null && root.page.chat_list_empty_shown
                    visible: active
                    width: list.width
                    sourceComponent: Column {
                        width: list.width
                        topPadding: Theme.space_400
                        bottomPadding: Theme.space_300
                        spacing: Theme.space_100

                        Rectangle {
                            x: (list.width - 52) / 2
                            width: 52
                            height: 52
                            radius: height / 2
                            color: Theme.surface
                            border.width: 1
                            border.color: Theme.border_subtle

                            PathIcon {
                                x: 15
                                y: 15
                                width: 22
                                height: 22
                                color: Theme.text_muted
                                commands: Icons.chats_empty
                            }
                        }

                        TitleText {
                            x: Theme.space_150
                            width: list.width - 24
                            horizontalAlignment: Text.AlignHCenter
                            text: "Чатов пока нет"
                            font.pixelSize: Theme.font_emphasis

                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }

                        BodyText {
                            x: (list.width - width) / 2
                            width: Math.min(240, list.width - 24)
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            text: "Напишите по нику или ID — или выберите кого-то из контактов."
                            font.pixelSize: Theme.font_default
                            color: Theme.text_secondary

                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }

                PartLoader {
                    objectName: "suggestions_part"
                    active: root.page !== null && root.page.chat_suggestions_shown
                    visible: active
                    width: list.width
                    sourceComponent: Column {
                        width: list.width
                        spacing: Theme.space_075

                        Item {
                            width: list.width
                            height: caption.height + 4

                            SectionLabel {
                                id: caption

                                x: Theme.space_050
                                y: Theme.space_050
                                text: "ИЗ КОНТАКТОВ"
                                font.pixelSize: Theme.font_small
                                font.letterSpacing: 0.7
                            }
                        }

                        Repeater {
                            objectName: "suggestion_rows"
                            model: root.page ? root.page.chat_contact_suggestions : null

                            delegate: PersonResult {
                                required property var model

                                width: list.width
                                letter: model.letter
                                status: model.status
                                id_text: model.id_text
                                person_id: model.id
                                name: model.name
                                avatar: model.avatar
                                hue: model.hue
                                has_avatar: model.has_avatar
                                online: model.online
                                onClicked: root.main.open_chat_with(person_id)
                            }
                        }
                    }
                }
            }
        }

        PartLoader {
            objectName: "chat_list_scroll_bar_part"
            active: root.chat_list_scrollable
            x: list.x
            y: list.y
            width: list.width
            height: list.height
            sourceComponent: PageScrollBar {
                area: list
            }
        }

        Rectangle {
            x: 299
            width: 1
            height: pane.height
            color: Theme.divider
        }
    }

    Item {
        id: conversation_area

        objectName: "conversation_area"
        x: 300
        width: Math.max(0, root.width - 300)
        height: root.height

        PartLoader {
            objectName: "placeholder_part"
            active: root.page !== null && root.page.open_chat_id === ""
            anchors.fill: parent
            sourceComponent: ChatPlaceholder {
                width: conversation_area.width
                height: conversation_area.height
                notice: root.page.conversation_notice_text
                onNew_chat: root.page.new_chat()
            }
        }

        PartLoader {
            objectName: "conversation_part"
            active: root.page !== null && root.page.open_chat_id !== ""
            anchors.fill: parent
            sourceComponent: MessengerConversation {
                width: conversation_area.width
                height: conversation_area.height
                page: root.page
                main: root.main
                scroll_serial: root.scroll_serial
                focus_serial: root.focus_serial
            }
        }
    }
}
