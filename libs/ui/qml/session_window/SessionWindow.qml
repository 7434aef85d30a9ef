pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The viewer's window for one session: header with the toolbar, the remote
// picture with its overlays, the side panel (statistics, permissions, chat)
// and the bottom bar. Everything it shows comes from `win`, the window's
// facade; clicks go back through the facade's callbacks.
UiWindowRoot {
    id: root

    required property SessionWindowFacade win

    readonly property string hint_text: toolbar.hint_text
    readonly property real hint_anchor_x: toolbar.hint_anchor_x
    readonly property bool picture_hovered: picture_touch.containsMouse

    width: 1280
    height: 800
    minimumWidth: 900
    minimumHeight: 540
    title: win.window_title
    color: Theme.surface_backdrop
    font.pixelSize: Theme.font_default

    Binding {
        target: root.win
        property: "window_width"
        value: root.width
    }
    Binding {
        target: root.win
        property: "window_height"
        value: root.height
    }
    Binding {
        target: root.win
        property: "chat_input_focused"
        value: side_panel.chat_focused
    }

    // Header.
    Rectangle {
        objectName: "header"
        width: root.width
        height: 64
        visible: !root.win.fullscreen
        color: Theme.surface_panel

        Divider {
            y: 63
            width: parent.width
            height: 1
        }

        Row {
            x: Theme.space_200
            height: 64
            spacing: Theme.space_150
            width: Math.max(0, toolbar.x - 16 - 10)
            clip: true

            Rectangle {
                y: 17
                width: 30
                height: 30
                radius: Theme.radius_100
                color: Theme.accent
                TitleText {
                    anchors.centerIn: parent
                    text: "Z"
                    font.pixelSize: Theme.font_emphasis
                    font.weight: Font.Bold
                    color: Theme.on_accent
                    Accessible.name: "Z"
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 42
                spacing: Theme.space_025
                T.Label {
                    objectName: "title"
                    width: parent.width
                    text: root.win.peer_name
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: Theme.text
                    elide: Text.ElideRight
                }
                MonoText {
                    objectName: "clock"
                    width: parent.width
                    text: root.win.clock_text
                    color: Theme.text_muted
                    elide: Text.ElideRight
                }
            }
        }

        SessionToolbar {
            id: toolbar
            win: root.win
            window_width: root.width
            right_limit: session_buttons.x
            onMonitors_requested: face_x => root.open_popup("monitors", monitor_menu, face_x - 6, 60)
            onQuality_requested: face_x => root.open_popup("quality", quality_menu, face_x - 6, 60)
            onSound_requested: face_x => root.open_sound_panel(face_x)
        }

        Row {
            id: session_buttons
            x: root.width - 16 - width
            spacing: Theme.space_100

            SessionStatusBlock {
                objectName: "main_window_button"
                y: 10
                width: implicitWidth
                compact: root.win.status_block_compact
                onClicked: root.win.open_main_window()
            }
            SessionDisconnectBar {
                objectName: "disconnect_button"
                y: 10
                width: implicitWidth
                call: root.win.call_session_active
                onClicked: root.win.disconnect()
            }
        }
    }

    // The remote-screen area and its fit box.
    Rectangle {
        objectName: "screen_area"
        y: root.win.header_height
        width: root.win.screen_area_width
        height: root.win.screen_area_height
        color: Theme.surface_backdrop

        Item {
            id: fit_box
            objectName: "fit_box"
            x: root.win.screen_margin
            y: root.win.fit_y
            width: root.win.fit_width
            height: root.win.fit_height

            Item {
                objectName: "picture_frame"
                x: (root.win.fit_width - root.win.picture_width) / 2
                y: (root.win.fit_height - root.win.picture_height) / 2
                width: root.win.picture_width
                height: root.win.picture_height
                clip: root.win.zoom > 1

                FrameItem {
                    objectName: "remote_picture"
                    visible: root.win.remote_picture_shown
                    fill_mode: FrameItem.Stretch
                    // A QImage has no QML type for the linter; FrameItem takes it as is.
                    image: root.win.remote_frame // qmllint disable type
                    x: root.win.pan_x
                    y: root.win.pan_y
                    width: root.win.picture_width * root.win.zoom
                    height: root.win.picture_height * root.win.zoom
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Экран удалённого компьютера"
                }

                MouseArea {
                    id: picture_touch
                    objectName: "picture_touch"
                    anchors.fill: parent
                    enabled: root.win.remote_picture_shown
                    hoverEnabled: true
                    acceptedButtons: Qt.AllButtons
                    cursorShape: root.win.control_enabled && root.win.control_granted && !root.win.control_paused ? Qt.ArrowCursor : Qt.ForbiddenCursor
                    // A button the other computer is not sent.
                    readonly property int no_button: 0

                    function report(mouse) {
                        if (root.win.picture_width <= 0 || root.win.picture_height <= 0)
                            return;
                        const x = Math.max(0, Math.min(1, mouse.x / root.win.picture_width));
                        const y = Math.max(0, Math.min(1, mouse.y / root.win.picture_height));
                        root.win.zoom_anchor_x = x;
                        root.win.zoom_anchor_y = y;
                        root.win.pointer_moved(x, y);
                    }
                    function button_number(button) {
                        return button === Qt.LeftButton ? 1 : button === Qt.RightButton ? 2 : button === Qt.MiddleButton ? 3 : picture_touch.no_button;
                    }

                    onPressed: mouse => {
                        focus_scope.forceActiveFocus();
                        report(mouse);
                        const button = button_number(mouse.button);
                        if (button !== picture_touch.no_button)
                            root.win.mouse_button(button, true);
                    }
                    onReleased: mouse => {
                        report(mouse);
                        const button = button_number(mouse.button);
                        if (button !== picture_touch.no_button)
                            root.win.mouse_button(button, false);
                    }
                    onPositionChanged: mouse => report(mouse)
                    onCanceled: root.win.mouse_button(0, false)
                    onWheel: wheel => {
                        wheel.accepted = true;
                        if (!(wheel.modifiers & (Qt.ControlModifier | Qt.MetaModifier))) {
                            root.win.wheel_scrolled(wheel.angleDelta.x, wheel.angleDelta.y);
                            return;
                        }
                        if (root.win.picture_width > 0 && root.win.picture_height > 0) {
                            root.win.zoom_anchor_x = Math.max(0, Math.min(1, wheel.x / root.win.picture_width));
                            root.win.zoom_anchor_y = Math.max(0, Math.min(1, wheel.y / root.win.picture_height));
                        }
                        root.win.zoom = root.win.zoom_step(root.win.zoom, wheel.angleDelta.y);
                    }
                }
            }

            Item {
                id: focus_scope
                objectName: "focus_scope"
                x: root.win.fit_width / 2
                y: root.win.fit_height / 2
            }

            PartLoader {
                objectName: "placeholder_caption"
                active: root.win.placeholder_shown
                sourceComponent: ScreenPlaceholderCaption {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "call_panel"
                active: root.win.call_panel_shown
                sourceComponent: Item {
                    width: root.win.fit_width
                    height: root.win.fit_height

                    CallCard {
                        objectName: "call_card"
                        width: Math.min(root.win.fit_width - 40, 640)
                        height: implicitHeight
                        x: Math.max(0, (root.win.fit_width - width) / 2)
                        y: Math.max(0, (root.win.fit_height - height) / 2)
                        call_active: root.win.call_state === CallStatus.Running
                        show_screen_toggle: root.win.call_card_screen_toggle
                        can_share: root.win.screen_exchange_supported && root.win.my_screen_shareable
                        peer_controls: root.win.peer_controls_my_screen
                        mic_on: root.win.mic_on
                        notice: root.win.call_card_notice
                        participants: root.win.call_participants
                        their_screen_visible: root.win.watch_their_screen
                        sharing: root.win.sharing_my_screen
                        status_text: root.win.call_status_line
                        peer_name: root.win.peer_name
                        onToggle_mic: {
                            root.win.mic_on = !root.win.mic_on;
                            root.win.mic_toggled(root.win.mic_on);
                        }
                        onOpen_sound: root.open_sound_panel(toolbar.face_x(toolbar.sound_button))
                        onToggle_their_screen: {
                            root.win.watch_their_screen = !root.win.watch_their_screen;
                            root.win.watch_their_screen_toggled(root.win.watch_their_screen);
                        }
                        onChange_source: root.win.change_shared_source()
                        onToggle_sharing: root.win.screen_share_clicked()
                        onAdd_participant: root.win.add_participant()
                        onEnd_call: root.win.call_button_clicked()
                        onTake_back_control: root.win.take_control_back()
                    }
                }
            }
            PartLoader {
                objectName: "remote_screen_status"
                active: root.win.remote_screen_status_shown
                sourceComponent: RemoteScreenStatus {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "pip_toggle"
                active: root.win.pip_toggle_shown
                sourceComponent: PipToggleButton {
                    win: root.win
                    picture_hovered: root.picture_hovered
                }
            }
            PartLoader {
                objectName: "detached_notice"
                active: root.win.detached_notice_shown
                sourceComponent: DetachedScreenNotice {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "share_status_chip"
                active: root.win.share_chip_shown
                sourceComponent: ShareStatusChip {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "zoom_reset"
                active: root.win.zoom_reset_shown
                sourceComponent: CallZoomResetButton {
                    zoom: root.win.zoom
                    width: implicitWidth
                    height: 28
                    x: (root.win.fit_width + root.win.picture_width) / 2 - width - 12
                    y: (root.win.fit_height + root.win.picture_height) / 2 - 28 - 12
                    onReset: root.win.zoom = 1.0
                }
            }
            PartLoader {
                objectName: "protected_badge"
                active: root.win.protected_badge_shown
                sourceComponent: CallProtectedBadge {
                    width: implicitWidth
                    height: 28
                    x: (root.win.fit_width - root.win.picture_width) / 2 + 12
                    y: (root.win.fit_height + root.win.picture_height) / 2 - 28 - 12
                }
            }
            PartLoader {
                objectName: "control_request_card"
                active: root.win.can_request_control
                sourceComponent: ControlRequestButton {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "view_only_card"
                active: root.win.view_only_card_shown
                sourceComponent: ViewOnlyCard {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "admin_mode_bar"
                active: root.win.admin_mode_bar_shown
                sourceComponent: AdminModeBar {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "admin_mode_notice"
                active: root.win.admin_mode_notice_shown
                sourceComponent: AdminModeNotice {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "time_limit_banner"
                active: root.win.time_limit_shown
                sourceComponent: SessionTimeLimitBanner {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "shared_window_banner"
                active: root.win.shared_window_banner_shown
                sourceComponent: SharedWindowBanner {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "files_panel"
                active: root.win.screen_not_transmitted
                sourceComponent: FileTransferPanel {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "control_paused_banner"
                active: root.win.control_paused_banner_shown
                sourceComponent: ControlPausedBanner {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "drop_hint"
                active: root.win.drop_hint_shown
                sourceComponent: FileDropPlacementHint {
                    win: root.win
                }
            }
            PartLoader {
                objectName: "drop_refusal"
                active: root.win.drop_refusal_shown
                sourceComponent: FileDropSendHint {
                    win: root.win
                }
            }
        }
    }

    // Side panel.
    SessionSidePanel {
        id: side_panel
        win: root.win
        x: root.width - 280
        y: 64
        width: 280
        height: root.height - 100
        visible: root.win.side_panel_shown
    }

    // Bottom bar.
    Rectangle {
        objectName: "bottom_bar"
        y: root.height - 36
        width: root.width
        height: 36
        visible: root.win.side_panel_shown
        color: Theme.surface_panel

        Divider {
            width: parent.width
            height: 1
        }

        Row {
            x: Theme.space_200
            height: 36
            spacing: Theme.space_250

            Row {
                height: 36
                spacing: Theme.space_075
                Rectangle {
                    y: 15
                    width: 6
                    height: 6
                    radius: height / 2
                    color: root.win.connection_warning ? Theme.accent : Theme.success
                }
                CaptionText {
                    height: 36
                    verticalAlignment: Text.AlignVCenter
                    text: root.win.connection_text
                    color: root.win.connection_warning ? Theme.accent_text : Theme.success_text
                }
            }
            CaptionText {
                height: 36
                verticalAlignment: Text.AlignVCenter
                text: "Сквозное шифрование"
                color: Theme.text_secondary
            }
            PartLoader {
                objectName: "verification_code_badge"
                active: root.win.verification_code !== ""
                visible: active
                sourceComponent: VerificationCodeBadge {
                    code: root.win.verification_code
                }
            }
            MonoText {
                objectName: "link_details"
                height: 36
                verticalAlignment: Text.AlignVCenter
                text: root.win.link_details
            }
        }
    }

    PartLoader {
        objectName: "fullscreen_exit_bar"
        active: root.win.fullscreen
        sourceComponent: FullscreenExitBar {
            win: root.win
            window_width: root.width
        }
    }
    PartLoader {
        objectName: "hover_hint"
        active: root.hint_text !== "" && !root.win.fullscreen
        sourceComponent: SessionWindowTail {
            text: root.hint_text
            anchor_x: root.hint_anchor_x
            window_width: root.width
        }
    }

    // The pop-ups: one of each kind at a time; opening one again builds it
    // afresh. Each is dropped when it closes.
    property var open_popups: ({})

    function open_popup(kind, component, x, y) {
        // A pop-up that closed is destroyed already: its handle here is stale.
        const old = root.open_popups[kind];
        if (old && old.opened)
            old.close();
        const popup = component.createObject(root.contentItem, {
                "x": x,
                "y": y,
                "win": root.win,
                "destroy_on_close": true
            });
        root.open_popups[kind] = popup;
        popup.open();
        return popup;
    }
    function open_sound_panel(face_x) {
        const x = Math.min(face_x - 6, root.width - 340);
        open_popup("sound", sound_panel, isNaN(x) ? root.width - 340 : x, 60);
    }

    Component {
        id: monitor_menu
        SessionMonitorMenu {
        }
    }
    Component {
        id: quality_menu
        SessionFpsMenu {
        }
    }
    Component {
        id: sound_panel
        SessionAudioPanel {
        }
    }
    Component {
        id: add_to_call_popup
        SessionAddToCallPopup {
        }
    }
    Connections {
        target: root.win
        function onAdd_to_call_popup_opened() {
            root.open_popup("add_to_call", add_to_call_popup, Math.max(8, (root.width - 380) / 2), 72);
        }
    }
}
