pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The call view's stage while a screen is shown: a toolbar row (status chip,
// pills, full-screen button), the remote-control banner, the sharing notice,
// the screen area and the control bar. The pop-ups it asks for are the call
// view's.
Item {
    id: root

    // The call view's width less its side part.
    property real room_width: width

    signal add_participant_requested
    signal sound_settings_requested
    signal view_scale_requested

    readonly property bool fullscreen: UiState.full_screen
    readonly property bool peer_screen: UiState.call_phase === UiStates.CallPhase.PeerSharing
    readonly property bool own_screen: UiState.call_phase === UiStates.CallPhase.Sharing
    readonly property real pad: fullscreen ? 12 : 24
    readonly property real inner_width: Math.max(0, width - 2 * pad)
    readonly property bool has_control_pill: peer_screen && (UiState.can_request_control || UiState.control_request_state === ControlRequest.Waiting || UiState.controlling_peer)
    readonly property bool has_banner: UiState.session_flag && !fullscreen
    // The call's status, else what became of this computer's shown screen.
    readonly property string notice_text: CallViewMath.stage_notice(own_screen, UiState.share_note, UiState.note_text)
    readonly property bool has_notice: notice_text !== ""
    readonly property bool wide: room_width >= 800

    Column {
        id: column

        x: root.pad
        y: root.fullscreen ? 12 : 18
        width: root.inner_width
        spacing: Theme.space_200

        Item {
            id: toolbar

            objectName: "toolbar"
            width: root.inner_width
            height: 36

            Rectangle {
                id: chip

                objectName: "chip"
                y: 1
                width: Math.min(46 + chip_text.implicitWidth, Math.max(120, root.room_width - (root.peer_screen ? 500 : root.room_width < 800 ? 380 : 550)))
                height: 34
                radius: height / 2
                border.width: 1
                color: root.peer_screen ? Theme.call_success_surface : Theme.call_accent_wash
                border.color: root.peer_screen ? Theme.call_success_border : Theme.call_accent_border
                clip: true

                Row {
                    id: chip_row

                    x: Theme.space_175
                    height: 34
                    spacing: Theme.space_125
                    PulsingDot {
                        y: 13
                        size: 8
                        color: root.peer_screen ? Theme.in_call : Theme.accent
                    }
                    BodyText {
                        id: chip_text
                        objectName: "chip_text"
                        width: Math.max(0, chip.width - 46)
                        height: 34
                        verticalAlignment: Text.AlignVCenter
                        text: root.peer_screen ? UiState.peer_share_caption : "Вы показываете экран · " + UiState.shared_source_name
                        font.weight: Font.DemiBold
                        color: root.peer_screen ? Theme.in_call : Theme.accent
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Row {
                x: root.inner_width - width
                height: 36
                spacing: Theme.space_150

                PartLoader {
                    objectName: "scale_pill_part"
                    active: root.peer_screen
                    visible: active
                    sourceComponent: CallToolButton {
                        objectName: "scale_pill"
                        height: 36
                        label: UiState.video_fit_mode === UiStates.VideoFit.Actual ? "Один к одному" : "По размеру окна"
                        trailing_icon: Icons.call_chevron
                        onClicked: root.view_scale_requested()
                    }
                }
                PartLoader {
                    objectName: "control_pill_part"
                    active: root.has_control_pill
                    visible: active
                    sourceComponent: CallToolButton {
                        objectName: "control_pill"
                        height: 36
                        icon: Icons.call_pointer
                        active: UiState.controlling_peer
                        label: UiState.controlling_peer ? "Вы управляете" : UiState.control_request_state === ControlRequest.Waiting ? "Ждём ответа…" : UiState.control_request_state === ControlRequest.Refused ? "Отказали · ещё раз" : "Запросить управление"
                        onClicked: {
                            // Waiting for the answer or already controlling: nothing to ask.
                            if (!UiState.controlling_peer && UiState.control_request_state !== ControlRequest.Waiting)
                                UiState.request_control();
                        }
                    }
                }
                PartLoader {
                    objectName: "source_pill_part"
                    active: root.own_screen
                    visible: active
                    sourceComponent: CallToolButton {
                        objectName: "source_pill"
                        height: 36
                        icon: Icons.call_monitor
                        label: root.wide ? "Сменить источник" : "Сменить"
                        onClicked: UiState.call_control_action()
                    }
                }
                PartLoader {
                    objectName: "stop_pill_part"
                    active: root.own_screen
                    visible: active
                    sourceComponent: CallToolButton {
                        objectName: "stop_pill"
                        height: 36
                        icon: Icons.call_stop
                        danger: true
                        label: root.wide ? "Остановить демонстрацию" : "Остановить"
                        onClicked: UiState.share_screen_toggled()
                    }
                }
                CallToolButton {
                    objectName: "fullscreen_button"
                    height: 36
                    icon: root.fullscreen ? Icons.call_fullscreen_exit : Icons.call_fullscreen
                    accessible_label: root.fullscreen ? "Выйти из полноэкранного режима" : "Во весь экран"
                    onClicked: {
                        UiState.full_screen = !UiState.full_screen;
                        UiState.full_screen_toggled(UiState.full_screen);
                    }
                }
            }
        }

        CallBannerPart {
            active: root.has_banner
            width: root.inner_width
        }

        PartLoader {
            objectName: "notice_part"
            active: root.has_notice
            visible: active
            width: root.inner_width
            sourceComponent: BodyText {
                objectName: "notice"
                width: root.inner_width
                text: root.notice_text
                color: Theme.accent_text
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        CallScreenArea {
            id: screen

            objectName: "screen_area"
            width: root.inner_width
            height: Math.max(0, root.height - column.y - (root.fullscreen ? 12 : 24) - y - (bar_part.active ? 16 + bar_part.height : 0))
            preview_mode: root.own_screen
            onWidthChanged: UiState.stage_width = width - 32
            onHeightChanged: UiState.stage_height = height - 32
            Component.onCompleted: {
                UiState.stage_width = width - 32;
                UiState.stage_height = height - 32;
            }
        }

        PartLoader {
            id: bar_part

            objectName: "bar_part"
            active: !root.fullscreen
            visible: active
            width: root.inner_width
            sourceComponent: Item {
                implicitHeight: bar.height
                CallControlBar {
                    id: bar

                    objectName: "control_bar"
                    x: Math.max(0, root.inner_width - width) / 2
                    label_width: CallViewMath.bar_label_width(root.room_width)
                    onAdd_participant_clicked: {
                        if (UiState.can_add_participant)
                            root.add_participant_requested();
                    }
                    onSound_settings_clicked: root.sound_settings_requested()
                }
            }
        }
    }
}
