pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The call's status block while no screen is shown: the remote-control
// banner, the avatar with its rings, the title and status pill, the lines
// under it and the control bar. It shows UiState; its control bar's two
// pop-up requests go to the call view.
Item {
    id: root

    // The call view's width less its side part (the control buttons' width).
    property real room_width: width

    signal add_participant_requested
    signal sound_settings_requested

    readonly property bool calling: UiState.call_phase === UiStates.CallPhase.Calling
    readonly property int rows: people.count
    readonly property bool live: UiState.link_indicator && !calling
    readonly property real inner_width: Math.max(0, width - 48)
    readonly property real column_top: 32 + (banner_part.active ? 52 : 0)

    // Conditions of the conditional parts.
    readonly property bool has_banner: UiState.session_flag
    readonly property bool has_pulse: calling || UiState.peer_speaking
    readonly property bool has_initial: !calling && rows < 2
    readonly property bool has_peer_line: UiState.peer_detail !== "" && rows < 2
    readonly property bool has_status_line: calling && UiState.info_text !== "" && rows < 2
    readonly property bool has_check_code: calling && UiState.verification_code !== ""
    readonly property bool has_muted_notice: !UiState.mic_on && !calling
    readonly property bool has_notice: UiState.note_text !== ""
    readonly property bool has_participants: rows > 1
    // The avatar's ring while the call rings; a participant's dot while silent.
    readonly property color calling_ring_fill: Theme.call_status_panel_calling_ring_fill
    readonly property color calling_ring_border: Theme.call_status_panel_calling_ring_border
    readonly property color quiet_dot: Theme.call_status_panel_quiet_dot

    // Counts the participant rows (the list below shows them only for a group).
    Repeater {
        id: people
        model: UiState.participants
        delegate: Item {
        }
    }

    CallBannerPart {
        id: banner_part

        active: root.has_banner
        x: Theme.space_300
        y: Theme.space_400
        width: root.inner_width
    }

    Column {
        id: column

        objectName: "column"
        x: Theme.space_300
        y: root.column_top + Math.max(0, (bar_slot.y - root.column_top - height) / 2)
        width: root.inner_width
        spacing: Theme.space_250

        Item {
            width: root.inner_width
            height: 132

            Item {
                objectName: "avatar_box"
                x: Math.max(0, root.inner_width - 132) / 2
                width: 132
                height: 132

                PartLoader {
                    objectName: "pulse_part"
                    active: root.has_pulse
                    visible: active
                    sourceComponent: CallAvatarPulse {
                        objectName: "pulse"
                        calling: root.calling
                    }
                }
                Rectangle {
                    objectName: "avatar"
                    width: 132
                    height: 132
                    radius: height / 2
                    border.width: 2
                    color: root.calling ? root.calling_ring_fill : Theme.call_accent_wash_subtle
                    border.color: root.calling ? root.calling_ring_border : Theme.accent

                    PartLoader {
                        objectName: "initial_part"
                        active: root.has_initial
                        visible: active
                        anchors.centerIn: parent
                        sourceComponent: TitleText {
                            objectName: "initial"
                            text: UiState.peer_initials
                            font.pixelSize: 44
                            font.weight: Font.ExtraBold
                            color: Theme.accent
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    PartLoader {
                        objectName: "icon_part"
                        active: !root.has_initial
                        visible: active
                        x: 42
                        y: 42
                        width: 48
                        height: 48
                        sourceComponent: PathIcon {
                            objectName: "call_icon"
                            readonly property real clock: root.calling ? AnimationClock.ms : 0
                            width: 48
                            height: 48
                            color: Theme.accent
                            commands: root.rows < 2 ? Icons.call_handset : Icons.group
                            rotation: CallViewMath.wiggle_angle(clock, root.calling)
                            Component.onCompleted: AnimationClock.hold()
                            Component.onDestruction: AnimationClock.release()
                        }
                    }
                }
            }
        }

        Column {
            objectName: "title_block"
            width: root.inner_width
            spacing: Theme.space_075

            TitleText {
                objectName: "title"
                width: root.inner_width
                text: root.rows >= 2 ? "Общий звонок" : UiState.peer_name
                font.pixelSize: 30
                font.weight: Font.ExtraBold
                color: Theme.call_text
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            PartLoader {
                objectName: "peer_line_part"
                active: root.has_peer_line
                visible: active
                width: root.inner_width
                sourceComponent: MonoText {
                    objectName: "peer_line"
                    width: root.inner_width
                    text: UiState.peer_detail
                    font.pixelSize: Theme.font_default
                    color: Theme.call_text_secondary
                    horizontalAlignment: Text.AlignHCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            PartLoader {
                objectName: "status_line_part"
                active: root.has_status_line
                visible: active
                width: root.inner_width
                sourceComponent: Item {
                    implicitHeight: status_text.implicitHeight
                    Row {
                        x: (root.inner_width - width) / 2
                        spacing: Theme.space_075
                        PartLoader {
                            objectName: "status_dot_part"
                            active: UiState.peer_online
                            visible: active
                            width: 8
                            height: status_text.height
                            sourceComponent: Item {
                                Rectangle {
                                    y: Math.max(0, status_text.height - 8) / 2
                                    width: 8
                                    height: 8
                                    radius: height / 2
                                    color: Theme.in_call
                                }
                            }
                        }
                        BodyText {
                            id: status_text
                            objectName: "status_line"
                            text: UiState.info_text
                            color: UiState.peer_online ? Theme.in_call : Theme.call_text_secondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
            }
        }

        Item {
            width: root.inner_width
            height: 34

            Rectangle {
                objectName: "pill"
                x: Math.max(0, root.inner_width - width) / 2
                width: pill_row.implicitWidth + 28
                height: 34
                radius: height / 2
                border.width: 1
                color: root.live ? Theme.call_success_surface : Theme.call_accent_wash
                border.color: root.live ? Theme.call_success_border : Theme.call_accent_border

                Row {
                    id: pill_row

                    x: Theme.space_175
                    height: 34
                    spacing: Theme.space_125

                    PartLoader {
                        objectName: "live_dot_part"
                        active: UiState.link_indicator && !root.calling
                        visible: active
                        height: 34
                        sourceComponent: CallLiveDot {
                            objectName: "live_dot"
                            height: 34
                            active: UiState.peer_speaking
                        }
                    }
                    BodyText {
                        objectName: "pill_text"
                        height: 34
                        verticalAlignment: Text.AlignVCenter
                        text: root.calling ? "Вызываем" : UiState.link_status
                        font.weight: Font.DemiBold
                        color: root.live ? Theme.in_call : Theme.accent
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    PartLoader {
                        objectName: "calling_dots_part"
                        active: root.calling
                        visible: active
                        height: 34
                        sourceComponent: Row {
                            id: dots

                            readonly property real clock: AnimationClock.ms

                            spacing: Theme.space_025
                            Component.onCompleted: AnimationClock.hold()
                            Component.onDestruction: AnimationClock.release()

                            Repeater {
                                model: 3
                                delegate: BodyText {
                                    required property int index
                                    objectName: "calling_dot" + index
                                    height: 34
                                    verticalAlignment: Text.AlignVCenter
                                    text: "•"
                                    color: Theme.accent
                                    opacity: CallViewMath.calling_dot_opacity(dots.clock, index)
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: "•"
                                }
                            }
                        }
                    }
                }
            }
        }

        CallStatusLine {
            objectName: "ringing_part"
            active: root.calling
            width: root.inner_width
            line_name: "ringing"
            line_text: "Идут гудки · ждём ответа собеседника"
            line_color: Theme.call_text_secondary
        }
        CallStatusLine {
            objectName: "check_code_part"
            active: root.has_check_code
            width: root.inner_width
            line_name: "check_code"
            line_text: "Код проверки " + UiState.verification_code + " — у собеседника на экране такой же"
            line_color: Theme.call_text_body
        }
        CallStatusLine {
            objectName: "muted_part"
            active: root.has_muted_notice
            width: root.inner_width
            line_name: "muted"
            line_text: "Ваш микрофон выключен"
            line_color: Theme.accent
        }
        CallStatusLine {
            objectName: "notice_part"
            active: root.has_notice
            width: root.inner_width
            line_name: "notice"
            line_text: UiState.note_text
            line_color: Theme.accent_text
            wraps: true
        }
        PartLoader {
            objectName: "participants_part"
            active: root.has_participants
            visible: active
            width: root.inner_width
            sourceComponent: Item {
                implicitHeight: list.implicitHeight
                Column {
                    id: list

                    objectName: "participant_list"
                    x: Math.max(0, root.inner_width - width) / 2
                    spacing: Theme.space_075

                    Repeater {
                        model: UiState.participants
                        delegate: Row {
                            id: person

                            required property string label
                            required property string name
                            required property bool speaking

                            objectName: "participant"
                            spacing: Theme.space_100

                            Item {
                                width: 8
                                height: person_text.height
                                Rectangle {
                                    objectName: "dot"
                                    y: Math.max(0, person_text.height - 8) / 2
                                    width: 8
                                    height: 8
                                    radius: height / 2
                                    color: person.speaking ? Theme.in_call : root.quiet_dot
                                }
                            }
                            BodyText {
                                id: person_text
                                objectName: "text"
                                text: person.name === "" ? person.label : person.name + " · " + person.label
                                color: Theme.call_text_body
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }
                }
            }
        }
    }

    Item {
        id: bar_slot

        objectName: "bar_slot"
        x: 24
        y: root.height - 28 - height
        width: root.inner_width
        height: bar.height

        CallControlBar {
            id: bar

            objectName: "control_bar"
            x: Math.max(0, bar_slot.width - width) / 2
            label_width: CallViewMath.bar_label_width(root.room_width)
            onAdd_participant_clicked: {
                if (!root.calling && UiState.can_add_participant)
                    root.add_participant_requested();
            }
            onSound_settings_clicked: root.sound_settings_requested()
        }

        // In full screen the way back stands beside the controls, as the
        // stage's full-screen button does in its toolbar.
        PartLoader {
            objectName: "fullscreen_exit_part"
            active: UiState.full_screen
            visible: active
            x: bar.x + bar.width + Theme.space_150
            y: Math.max(0, bar.height - height) / 2
            width: 36
            height: 36
            sourceComponent: CallToolButton {
                objectName: "fullscreen_exit"
                height: 36
                icon: Icons.call_fullscreen_exit
                accessible_label: "Выйти из полноэкранного режима"
                onClicked: {
                    UiState.full_screen = false;
                    UiState.full_screen_toggled(false);
                }
            }
        }
    }
}
