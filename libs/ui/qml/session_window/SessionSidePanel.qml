pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The session window's side panel: the statistics, the permissions, the
// call's and the transfers' rows, and the chat.
Rectangle {
    id: root

    required property SessionWindowFacade win
    readonly property bool chat_focused: chat.field_focused

    objectName: "side_panel"
    color: Theme.surface_panel

    Divider {
        width: 1
        height: parent.height
    }

    // The sections above take what they need; the chat takes the rest,
    // its list down to nothing. Where even its field has no room left (a
    // call's and the transfers' sections in a low window) the panel
    // scrolls, so nothing runs over the bottom bar or out of the window.
    Flickable {
        id: scroller

        objectName: "side_scroll"
        width: root.width
        height: root.height
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, chat_column.y + chat_caption.height + Theme.space_100 + 44 + 20)
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        Column {
            id: panel_column

            objectName: "panel_sections"
            x: Theme.space_250
            y: 20
            width: 240
            spacing: Theme.space_275

            Column {
                width: 240
                spacing: Theme.space_125
                Row {
                    spacing: Theme.space_125
                    StatTile {
                        objectName: "stat_latency"
                        width: 115
                        height: implicitHeight
                        caption: "Задержка, мс"
                        value: root.win.latency_text
                    }
                    StatTile {
                        objectName: "stat_fps"
                        width: 115
                        height: implicitHeight
                        caption: "Кадры/с"
                        value: root.win.fps_text
                    }
                }
                Row {
                    spacing: Theme.space_125
                    StatTile {
                        objectName: "stat_bitrate"
                        width: 115
                        height: implicitHeight
                        caption: "Канал, Мбит/с"
                        value: root.win.bitrate_text
                    }
                    StatTile {
                        objectName: "stat_screen"
                        width: 115
                        height: implicitHeight
                        caption: "Экран"
                        value: root.win.resolution_text
                    }
                }
            }
            Column {
                id: permissions
                width: 240
                spacing: Theme.space_025
                CaptionText {
                    text: "РАЗРЕШЕНИЯ"
                    font.pixelSize: Theme.font_caption
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1
                    height: 22
                }
                SessionInfoRow {
                    objectName: "row_control"
                    width: 240
                    label: "Мышь и клавиатура"
                    on: root.win.control_granted && !root.win.control_paused
                    value: root.win.control_paused ? "На паузе" : root.win.control_status_text
                }
                SessionInfoRow {
                    objectName: "row_clipboard"
                    width: 240
                    label: "Буфер обмена"
                    on: root.win.clipboard_allowed
                    value: root.win.clipboard_status_text
                }
                SessionInfoRow {
                    objectName: "row_files"
                    width: 240
                    label: "Файлы"
                    on: root.win.file_transfer_allowed
                    value: root.win.files_status_text
                }
                SessionInfoRow {
                    objectName: "row_sound"
                    width: 240
                    label: "Звук"
                    on: root.win.calls_supported && root.win.remote_sound_on
                    value: root.win.sound_status_text
                }
                PartLoader {
                    objectName: "call_row"
                    active: root.win.call_status_text !== ""
                    visible: active
                    sourceComponent: SessionInfoRow {
                        width: 240
                        label: "Звонок"
                        on: root.win.call_state === CallStatus.Running
                        value: root.win.call_status_text
                    }
                }
            }
            PartLoader {
                objectName: "call_participants"
                active: root.win.call_participants_shown
                visible: active
                sourceComponent: CallInvitePanel {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "file_transfers"
                active: root.win.file_transfers_shown
                visible: active
                sourceComponent: ReceivedFilesButton {
                    win: root.win
                }
            }
        }
        Column {
            id: chat_column

            x: Theme.space_250
            y: panel_column.y + panel_column.height + 22
            width: 240
            height: scroller.contentHeight - y - 20
            spacing: Theme.space_100
            CaptionText {
                id: chat_caption

                objectName: "chat_caption"
                text: "ЧАТ"
                font.pixelSize: Theme.font_caption
                font.weight: Font.DemiBold
                font.letterSpacing: 1
            }
            SessionChatPanel {
                id: chat
                objectName: "chat"
                width: 240
                height: Math.max(0, parent.height - chat_caption.height - 8)
                messages: root.win.chat_messages
                enabled: root.win.chat_available
                disabled_text: "Чат появится, когда на том компьютере будет версия 0.5 или новее."
                onSend: text => root.win.send_chat_message(text)

                Connections {
                    target: root.win

                    function onScroll_chat_to_end() {
                        chat.scroll_to_end();
                    }
                }
            }
        }
    }
}
