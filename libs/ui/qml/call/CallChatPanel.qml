pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The call's chat and files panel at the right of the stage: the header with
// the hide button, the waiting notice or the tabs, the messages or files, and
// the composer. Sending and attaching go out through UiState.
Rectangle {
    id: root

    signal attach_files

    readonly property bool calling: UiState.call_phase === UiStates.CallPhase.Calling
    readonly property bool show_messages: UiState.chat_tab === UiStates.ChatTab.Messages || calling
    readonly property real composer_width: width - 1 - 32
    readonly property real max_message_width: (width - 1 - 32) * 0.86
    // Why the call takes no files, as a sentence of its own (the drop cover's second line).
    readonly property string files_reason: UiState.call_files_note.charAt(0).toUpperCase() + UiState.call_files_note.slice(1)
    readonly property int file_count: files_count.count
    // The panel over the picture; the attach icon; the notice box.
    readonly property color overlay_fill: Theme.call_chat_panel_overlay_fill
    readonly property color attach_icon_color: Theme.call_chat_panel_attach_icon_color
    readonly property color notice_fill: Theme.call_chat_panel_notice_fill
    readonly property color notice_border: Theme.call_chat_panel_notice_border
    readonly property color notice_text: Theme.call_chat_panel_notice_text

    function send() {
        if (UiState.chat_draft !== "")
            UiState.send_chat(UiState.chat_draft);
    }

    color: Theme.call_surface_panel

    Repeater {
        id: files_count
        model: UiState.call_files
        delegate: Item {
        }
    }

    Rectangle {
        width: 1
        height: root.height
        color: Theme.call_rule
    }

    Column {
        id: top

        x: 1
        width: root.width - 1

        Item {
            objectName: "header"
            width: parent.width
            height: 14 + Math.max(title_column.height, 32)

            Column {
                id: title_column

                x: Theme.space_200
                y: Theme.space_175
                width: parent.width - 16 - 12 - 32 - 8
                spacing: Theme.space_025
                TitleText {
                    objectName: "title"
                    text: "Чат звонка"
                    font.pixelSize: Theme.font_emphasis
                    font.weight: Font.Bold
                    color: Theme.call_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                PartLoader {
                    objectName: "subtitle_part"
                    active: root.calling
                    visible: active
                    sourceComponent: CaptionText {
                        objectName: "subtitle"
                        text: "Собеседник ещё не ответил"
                        color: Theme.call_text_secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            Rectangle {
                objectName: "hide_button"
                x: parent.width - 12 - 32
                y: 14
                width: 32
                height: 32
                radius: Theme.radius_100
                color: hide_area.containsMouse ? Theme.call_surface_hover : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: "Скрыть чат"
                PathIcon {
                    x: 8
                    y: 8
                    width: 16
                    height: 16
                    stroke_width: 2
                    color: Theme.call_text_secondary
                    commands: Icons.call_hide_panel
                }
                ClickArea {
                    id: hide_area
                    onClicked: {
                        UiState.chat_panel_open = false;
                        UiState.chat_panel_toggled(false);
                    }
                }
            }
        }

        PartLoader {
            objectName: "waiting_notice_part"
            active: root.calling
            visible: active
            width: parent.width
            sourceComponent: Item {
                implicitHeight: 12 + notice_box.height
                Rectangle {
                    id: notice_box
                    objectName: "waiting_notice"
                    x: 16
                    y: 12
                    width: root.width - 33
                    height: Math.max(16, notice_text.implicitHeight) + 20
                    radius: Theme.radius_150
                    color: root.notice_fill
                    border.width: 1
                    border.color: root.notice_border
                    PathIcon {
                        x: 12
                        y: 10
                        width: 16
                        height: 16
                        stroke_width: 2
                        color: Theme.accent
                        commands: Icons.call_clock
                    }
                    BodyText {
                        id: notice_text
                        objectName: "waiting_text"
                        x: 38
                        y: Theme.space_125
                        width: notice_box.width - 38 - 10
                        text: "Можно писать и прикреплять файлы уже сейчас — всё доставится, как только собеседник ответит."
                        color: root.notice_text
                        wrapMode: Text.WordWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        PartLoader {
            objectName: "tabs_part"
            active: !root.calling
            visible: active
            width: parent.width
            height: 54
            sourceComponent: Item {
                Rectangle {
                    x: 16
                    y: 12
                    width: root.width - 33
                    height: 42
                    radius: Theme.radius_150
                    color: Theme.call_surface_field
                    Row {
                        x: Theme.space_050
                        y: Theme.space_050
                        spacing: Theme.space_050
                        Repeater {
                            model: ["Сообщения", "Файлы · " + root.file_count]
                            delegate: Rectangle {
                                id: tab

                                required property string modelData
                                required property int index
                                readonly property bool active: UiState.chat_tab === index

                                objectName: "tab" + index
                                width: (root.width - 33 - 8 - 4) / 2
                                height: 34
                                radius: 9
                                color: active ? Theme.call_border : tab_area.containsMouse ? Theme.call_surface_hover : "transparent"
                                Accessible.role: Accessible.PageTab
                                Accessible.name: modelData
                                Accessible.selected: active
                                BodyText {
                                    objectName: "tab_text"
                                    anchors.centerIn: parent
                                    text: tab.modelData
                                    font.weight: Font.DemiBold
                                    color: tab.active ? Theme.call_text : Theme.call_text_secondary
                                }
                                ClickArea {
                                    id: tab_area
                                    onClicked: UiState.chat_tab = tab.index
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Item {
        id: list_area

        objectName: "list_area"
        x: 1
        y: top.height
        width: root.width - 1
        height: Math.max(0, composer.y - 1 - y)

        ListView {
            id: messages

            objectName: "messages"
            visible: root.show_messages
            anchors.fill: parent
            clip: true
            topMargin: Theme.space_200
            bottomMargin: Theme.space_200
            spacing: Theme.space_175
            boundsBehavior: Flickable.StopAtBounds
            model: root.show_messages ? UiState.call_messages : null
            delegate: CallChatRow {
                x: 16
                width: list_area.width - 32
                max_message_width: root.max_message_width
                onOpen_file_folder: UiState.open_files_folder()
            }
            // The newest items at the bottom: each change of the count
            // scrolls to the end, once the rows are laid out (a row just
            // added is not, when the count changes), its margin included;
            // rows that grow while the list stands at its end keep it there,
            // until the user scrolls away.
            property bool follows: true
            property bool following: false

            function end_y() {
                return originY + contentHeight + bottomMargin - height;
            }
            function follow_end() {
                following = true;
                forceLayout();
                positionViewAtEnd();
                if (end_y() > contentY)
                    contentY = end_y();
                following = false;
            }

            onCountChanged: {
                follows = true;
                follow_end();
            }
            onContentHeightChanged: {
                if (follows && !following)
                    follow_end();
            }
            onContentYChanged: {
                if (!following)
                    follows = contentY >= end_y() - 1;
            }
            Component.onCompleted: follow_end()
        }

        ListView {
            id: files

            objectName: "files"
            visible: !root.show_messages
            anchors.fill: parent
            clip: true
            topMargin: Theme.space_200
            bottomMargin: Theme.space_200
            spacing: Theme.space_075
            boundsBehavior: Flickable.StopAtBounds
            model: root.show_messages ? null : UiState.call_files
            delegate: Rectangle {
                id: file_row

                required property string author
                required property string file_badge
                required property string size_text
                required property string status_text
                required property string text
                required property bool outgoing
                required property var model

                objectName: "file_row"
                x: 16
                width: list_area.width - 32
                // Taller where a long status (a refusal's reason) wraps.
                height: Math.max(60, file_texts.height + 20)
                radius: Theme.radius_150
                color: Theme.call_surface_raised
                border.width: 1
                border.color: Theme.call_border
                Rectangle {
                    x: 10
                    y: 10
                    width: 36
                    height: 40
                    radius: Theme.radius_100
                    color: Theme.call_surface_sunken
                    border.width: 1
                    border.color: Theme.call_border_strong
                    MonoText {
                        anchors.centerIn: parent
                        text: file_row.file_badge
                        font.pixelSize: Theme.font_badge
                        font.weight: Font.Bold
                        color: Theme.accent
                    }
                }
                Column {
                    id: file_texts

                    x: 58
                    width: file_row.width - 58 - 10 - (folder_part.active ? 44 : 0)
                    y: (file_row.height - height) / 2
                    spacing: Theme.space_025
                    BodyText {
                        objectName: "file_name"
                        width: parent.width
                        text: file_row.text
                        font.weight: Font.DemiBold
                        color: Theme.call_text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    CaptionText {
                        objectName: "file_detail"
                        width: parent.width
                        text: file_row.author + (file_row.size_text === "" ? "" : " · " + file_row.size_text) + " · " + file_row.status_text
                        color: Theme.call_text_secondary
                        wrapMode: Text.Wrap
                    }
                }
                PartLoader {
                    id: folder_part
                    active: !file_row.outgoing && file_row.model.state === UiStates.FileItemState.Done
                    visible: active
                    x: file_row.width - 10 - 32
                    y: Theme.space_175
                    sourceComponent: CallOpenFolderButton {
                        onClicked: UiState.open_files_folder()
                    }
                }
            }
        }

        PartLoader {
            objectName: "files_empty_part"
            active: !root.show_messages && root.file_count === 0
            visible: active
            x: Theme.space_200
            y: Theme.space_200
            width: list_area.width - 32
            sourceComponent: BodyText {
                objectName: "files_empty"
                width: list_area.width - 32
                text: "В этом звонке ещё не передавали файлы"
                color: Theme.call_text_muted
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        PageScrollBar {
            objectName: "scroll_bar"
            anchors.fill: parent
            area: root.show_messages ? messages : files
            visible: area.contentHeight > area.height + 1
        }
    }

    Rectangle {
        y: composer.y - 1
        x: 1
        width: root.width - 1
        height: 1
        color: Theme.call_rule
    }

    Column {
        id: composer

        objectName: "composer"
        x: 17
        y: root.height - height
        width: root.composer_width
        topPadding: Theme.space_150
        bottomPadding: Theme.space_200
        spacing: Theme.space_100

        Rectangle {
            objectName: "composer_box"
            width: root.composer_width
            height: 54
            radius: Theme.radius_175
            color: Theme.call_surface_field
            border.width: 1
            border.color: input.activeFocus ? Theme.accent : Theme.call_border

            Item {
                objectName: "attach_button"
                x: 6
                y: 6
                width: 40
                height: 42
                opacity: UiState.call_files_available ? 1.0 : 0.4
                Accessible.role: Accessible.Button
                Accessible.name: "Прикрепить файл"
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.radius_125
                    color: attach_area.containsMouse ? Theme.call_tile_hover : "transparent"
                }
                PathIcon {
                    x: 11
                    y: 11
                    width: 18
                    height: 18
                    stroke_width: 2
                    color: root.attach_icon_color
                    commands: Icons.call_clip
                }
                ClickArea {
                    id: attach_area
                    objectName: "attach_area"
                    enabled: UiState.call_files_available
                    onClicked: root.attach_files()
                }
            }

            T.TextField {
                id: input

                objectName: "input"
                x: 6 + 40 + 8 + 4
                y: Theme.space_075
                width: root.composer_width - 12 - 80 - 16 - 8
                height: 42
                enabled: UiState.chat_available
                text: UiState.chat_draft
                color: Theme.call_text
                font.pixelSize: Theme.font_default
                verticalAlignment: TextInput.AlignVCenter
                selectionColor: Theme.selection
                selectedTextColor: SchemePalette.background
                Accessible.name: "Сообщение"
                onTextEdited: UiState.chat_draft = text
                onAccepted: root.send()
            }
            PartLoader {
                objectName: "placeholder_part"
                active: UiState.chat_draft === ""
                visible: active
                x: input.x
                y: Theme.space_075
                height: 42
                sourceComponent: BodyText {
                    objectName: "placeholder"
                    height: 42
                    verticalAlignment: Text.AlignVCenter
                    text: UiState.chat_available ? "Написать сообщение…" : "Чат недоступен"
                    font.pixelSize: Theme.font_default
                    color: Theme.call_text_faint
                }
            }
            Rectangle {
                objectName: "send_button"
                x: root.composer_width - 6 - 40
                y: 6
                width: 40
                height: 42
                radius: Theme.radius_125
                color: UiState.chat_draft === "" ? Theme.call_border : send_area.containsMouse ? Theme.accent_hover : Theme.accent
                Accessible.role: Accessible.Button
                Accessible.name: "Отправить"
                PathIcon {
                    x: 11
                    y: 11
                    width: 17
                    height: 17
                    stroke_width: 2.2
                    color: UiState.chat_draft === "" ? Theme.call_text_muted : Theme.call_on_accent
                    commands: Icons.call_send
                }
                ClickArea {
                    id: send_area
                    objectName: "send_area"
                    onClicked: root.send()
                }
            }
        }
        CaptionText {
            objectName: "hint"
            width: root.composer_width
            text: UiState.call_files_available ? "Файлы — перетащите в чат или скрепкой" : "Файлы в этом звонке недоступны: " + UiState.call_files_note
            color: Theme.call_text_muted
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    PartLoader {
        objectName: "drop_overlay_part"
        active: UiState.file_drop_armed
        visible: active
        x: Theme.space_125
        y: Theme.space_125
        width: root.width - 20
        height: root.height - 20
        sourceComponent: Rectangle {
            objectName: "drop_overlay"
            radius: Theme.radius_200
            color: root.overlay_fill
            border.width: 2
            border.color: Theme.accent
            Column {
                width: parent.width
                y: (parent.height - height) / 2
                spacing: Theme.space_150
                PathIcon {
                    x: Math.max(0, parent.width - 40) / 2
                    width: 40
                    height: 40
                    color: Theme.accent
                    commands: Icons.call_upload
                }
                TitleText {
                    objectName: "drop_title"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: !UiState.call_files_available ? "Файлы в этом звонке недоступны" : root.calling ? "Отпустите, чтобы добавить в очередь" : "Отпустите, чтобы отправить"
                    font.pixelSize: Theme.font_emphasis
                    font.weight: Font.Bold
                    color: Theme.call_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                BodyText {
                    objectName: "drop_detail"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: !UiState.call_files_available ? root.files_reason : root.calling ? "Файл отправится, когда собеседник ответит" : "Файл уйдёт собеседнику в этом звонке"
                    color: Theme.call_text_secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
