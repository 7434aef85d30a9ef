pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The call view's top bar: the peer's avatar, name and ID, the call-state
// line (ringing dot, timer, route, encryption) and the chat, full-screen and
// end buttons. It reads and writes only UiState.
Rectangle {
    id: root

    readonly property bool calling: UiState.call_phase === UiStates.CallPhase.Calling
    // The bar's own dark fill.
    readonly property color bar_fill: Theme.call_header_bar_bar_fill

    implicitHeight: 64
    height: 64
    color: root.bar_fill

    Rectangle {
        y: 63
        width: root.width
        height: 1
        color: Theme.call_rule
    }

    CallViewBlock {
        objectName: "avatar"
        x: Theme.space_250
        y: Theme.space_175
        size: 36
        initials: UiState.peer_initials
    }

    Column {
        objectName: "title_column"
        x: 20 + 36 + 12
        width: Math.max(0, buttons.x - 12 - x)
        y: (64 - height) / 2
        spacing: Theme.space_025

        TitleText {
            objectName: "title"
            width: parent.width
            text: UiState.peer_detail === "" ? UiState.peer_name : UiState.peer_name + " · " + UiState.peer_detail
            font.weight: Font.Bold
            color: Theme.call_text
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Row {
            id: status_row

            objectName: "status_row"
            spacing: Theme.space_100
            height: timer.implicitHeight

            PartLoader {
                objectName: "pulse_part"
                active: root.calling
                visible: active
                width: 7
                height: status_row.height
                sourceComponent: Item {
                    PulsingDot {
                        objectName: "pulse"
                        y: Math.max(status_row.height - 7, 0) / 2
                        size: 7
                        color: Theme.accent
                    }
                }
            }
            MonoText {
                id: timer
                objectName: "timer"
                text: CallViewMath.timer_text(UiState.call_seconds, root.calling)
                color: Theme.accent
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            PartLoader {
                objectName: "route_part"
                active: UiState.route_text !== ""
                visible: active
                height: status_row.height
                sourceComponent: Row {
                    spacing: Theme.space_100
                    CaptionText {
                        text: "·"
                        color: Theme.call_text_secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "·"
                    }
                    MonoText {
                        objectName: "route"
                        text: UiState.route_text
                        color: Theme.call_text_secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            PartLoader {
                objectName: "encryption_part"
                active: !root.calling
                visible: active
                height: status_row.height
                sourceComponent: Row {
                    spacing: Theme.space_100
                    CaptionText {
                        text: "·"
                        color: Theme.call_text_secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "·"
                    }
                    Row {
                        spacing: Theme.space_050
                        PathIcon {
                            y: Math.max(status_row.height - 12, 0) / 2
                            width: 12
                            height: 12
                            stroke_width: 2
                            color: Theme.call_text_secondary
                            commands: Icons.call_lock
                        }
                        MonoText {
                            text: "шифрование"
                            color: Theme.call_text_secondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }

    Row {
        id: buttons

        x: root.width - 20 - width
        height: 64
        spacing: Theme.space_150

        CallToolButton {
            objectName: "chat_button"
            y: Math.max(64 - height, 0) / 2
            label: "Чат"
            accessible_label: "Показать или скрыть чат"
            icon: Icons.call_chat
            active: UiState.chat_panel_open
            badge_count: UiState.chat_panel_open ? 0 : UiState.unread_chat_count
            onClicked: {
                UiState.chat_panel_open = !UiState.chat_panel_open;
                UiState.chat_panel_toggled(UiState.chat_panel_open);
            }
        }
        PartLoader {
            objectName: "fullscreen_part"
            active: !root.calling
            visible: active
            height: 64
            sourceComponent: Item {
                implicitWidth: 40
                CallToolButton {
                    objectName: "fullscreen_button"
                    y: Math.max(64 - height, 0) / 2
                    accessible_label: "Развернуть на весь экран"
                    icon: Icons.call_fullscreen
                    onClicked: {
                        UiState.full_screen = true;
                        UiState.full_screen_toggled(true);
                    }
                }
            }
        }
        CallToolButton {
            objectName: "end_button"
            y: Math.max(64 - height, 0) / 2
            danger: true
            icon: Icons.call_handset
            label: root.calling ? "Отменить вызов" : "Завершить"
            onClicked: UiState.hang_up()
        }
    }
}
