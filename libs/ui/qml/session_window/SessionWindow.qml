import QtQuick
import Zavlink.Ui

// The viewer's window for one session: header with the toolbar, the remote
// picture with its overlays, the side panel (statistics, permissions, chat)
// and the bottom bar. Everything it shows comes from `win`, the window's
// facade; clicks go back through the facade's callbacks.
UiWindowRoot {
    id: root

    required property SessionWindowFacade win

    // The label and place of the hovered toolbar button, the compact-view
    // button first, then the others from the left.
    readonly property list<SessionToolbarButton> hint_order: [compact_view_button, control_button, their_screen_button,
        monitor_button, quality_button, clipboard_button, send_files_button, send_folder_button, remote_sound_button,
        call_button, sound_settings_button, share_screen_button, fullscreen_button]
    readonly property SessionToolbarButton hinted_button: {
        for (let i = 0; i < hint_order.length; ++i) {
            if (hint_order[i].hovered)
                return hint_order[i];
        }
        return null;
    }
    readonly property string hint_text: hinted_button ? hinted_button.label : ""
    // From positions that notify, so the hint follows the button when the
    // toolbar moves (a resize, the compact view).
    readonly property real hint_anchor_x: toolbar.x + toolbar_row.x
                                          + (hinted_button ? hinted_button : fullscreen_button).x
    readonly property bool picture_hovered: picture_touch.containsMouse

    readonly property string monitor_screen_icon: "M4 4h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M8 21h8 M12 17v4"
    readonly property string speaker_on_icon: "M11 5L6 9H2v6h4l5 4z M15.5 8.5a5 5 0 0 1 0 7 M19 5a10 10 0 0 1 0 14"
    readonly property string phone_icon: "M22 16.9v3a2 2 0 0 1-2.2 2a19.8 19.8 0 0 1-8.6-3.1a19.5 19.5 0 0 1-6-6a19.8 19.8 0 0 1-3.1-8.7A2 2 0 0 1 4.1 2h3a2 2 0 0 1 2 1.7c.1 1 .4 1.9.7 2.8a2 2 0 0 1-.5 2.1L8.1 9.9a16 16 0 0 0 6 6l1.3-1.3a2 2 0 0 1 2.1-.4c.9.3 1.8.6 2.8.7a2 2 0 0 1 1.7 2z"
    readonly property string mic_icon: "M12 2a3 3 0 0 0-3 3v7a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3z M19 10v2a7 7 0 0 1-14 0v-2 M12 19v3 M8 22h8"
    readonly property string mic_off_icon: "M2 2l20 20 M9 9v3a3 3 0 0 0 5.1 2.1 M15 9.3V5a3 3 0 0 0-5.9-.6 M17 17a7 7 0 0 1-12-5v-2 M19 10v2a7 7 0 0 1-.1 1.2 M12 19v3 M8 22h8"

    width: 1280
    height: 800
    minimumWidth: 900
    minimumHeight: 540
    title: win.window_title
    color: "#0B0C0E"
    font.pixelSize: 14

    Binding { target: root.win; property: "window_width"; value: root.width }
    Binding { target: root.win; property: "window_height"; value: root.height }
    Binding { target: root.win; property: "chat_input_focused"; value: chat.field_focused }

    // Header.
    Rectangle {
        objectName: "header"
        width: root.width
        height: 64
        visible: !root.win.fullscreen
        color: "#111316"

        Rectangle { y: 63; width: parent.width; height: 1; color: "#1F2227" }

        Row {
            x: 16
            height: 64
            spacing: 12
            width: Math.max(0, toolbar.x - 16 - 10)
            clip: true

            Rectangle {
                y: 17
                width: 30
                height: 30
                radius: 8
                color: "#F2B53A"
                Text {
                    anchors.centerIn: parent
                    text: "Z"
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: "#1A1405"
                    Accessible.name: "Z"
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 42
                spacing: 2
                Text {
                    objectName: "title"
                    width: parent.width
                    text: root.win.peer_name
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: "#EDEEF0"
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "clock"
                    width: parent.width
                    text: root.win.clock_text
                    textFormat: Text.PlainText
                    font.family: "JetBrains Mono"
                    font.pixelSize: 12
                    color: "#7C838C"
                    elide: Text.ElideRight
                }
            }
        }

        Rectangle {
            id: toolbar
            objectName: "toolbar"
            readonly property real left_part: 16 + 30 + 12 + 120
            x: Math.max(left_part + 10, Math.min((root.width - width) / 2, session_buttons.x - 10 - width))
            y: (64 - height) / 2
            width: toolbar_row.implicitWidth
            height: 52
            color: "#0F1113"
            border.width: 1
            border.color: "#22262C"
            radius: 14

            Row {
                id: toolbar_row
                objectName: "toolbar_row"
                x: 4
                y: 4
                spacing: 2
                leftPadding: 0
                rightPadding: 4

                SessionToolbarButton {
                    id: control_button
                    objectName: "control_button"
                    icon: "M5 3l14 7-6 2-2 6z"
                    usable: root.win.control_granted
                            || (root.win.can_request_control && root.win.control_request_state !== ControlRequest.Waiting)
                    active: root.win.control_enabled && root.win.control_granted
                    label: root.win.can_request_control && root.win.control_request_state === ControlRequest.Waiting
                           ? "Ждём ответа на том компьютере…"
                         : root.win.can_request_control ? "Попросить управление мышью и клавиатурой"
                         : !root.win.control_granted ? "Управление не разрешено"
                         : root.win.control_enabled ? "Управление включено" : "Управление выключено"
                    onClicked: {
                        if (!root.win.control_granted) {
                            root.win.request_control();
                        } else {
                            root.win.control_enabled = !root.win.control_enabled;
                            root.win.control_toggled(root.win.control_enabled);
                        }
                    }
                }
                SessionToolbarButton {
                    id: their_screen_button
                    objectName: "their_screen_button"
                    icon: root.win.watch_their_screen ? root.monitor_screen_icon : root.monitor_screen_icon + " M3 3l18 18"
                    usable: root.win.screen_exchange_supported && !root.win.screen_not_transmitted
                    active: root.win.watch_their_screen && usable
                    label: !root.win.screen_exchange_supported ? "Скрывать их экран — с версии 0.18 там"
                         : root.win.watch_their_screen ? "Скрыть их экран (звонок продолжится)" : "Смотреть их экран"
                    onClicked: {
                        root.win.watch_their_screen = !root.win.watch_their_screen;
                        root.win.watch_their_screen_toggled(root.win.watch_their_screen);
                    }
                }
                SessionToolbarButton {
                    id: monitor_button
                    objectName: "monitor_button"
                    icon: "M2 5a2 2 0 0 1 2-2h10a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2z M8 17v2a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-7a2 2 0 0 0-2-2h-2"
                    shown: root.win.view_buttons_shown
                    usable: root.win.monitors.length >= 2 && !root.win.screen_not_transmitted && root.win.shared_window_title === ""
                    label: root.win.screen_not_transmitted ? "Экран не передаётся"
                         : root.win.shared_window_title !== "" ? "Показывают одно окно"
                         : root.win.monitors.length < 2 ? "Один монитор" : "Мониторы"
                    onClicked: root.win.popup_requested("monitors")
                }
                SessionToolbarButton {
                    id: quality_button
                    objectName: "quality_button"
                    icon: "M4 21v-7 M4 10V3 M12 21v-9 M12 8V3 M20 21v-5 M20 12V3 M1 14h6 M9 8h6 M17 16h6"
                    shown: root.win.view_buttons_shown
                    usable: !root.win.screen_not_transmitted
                    label: root.win.screen_not_transmitted ? "Экран не передаётся" : "Качество и кадры в секунду"
                    onClicked: root.win.popup_requested("quality")
                }
                Item { width: 9; height: 44; Rectangle { x: 4; y: 10; width: 1; height: 24; color: "#2A2E35" } }
                SessionToolbarButton {
                    id: clipboard_button
                    objectName: "clipboard_button"
                    icon: "M9 3h6v3H9z M9 4H7a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V6a2 2 0 0 0-2-2h-2"
                    shown: !root.win.file_buttons_hidden
                    usable: root.win.clipboard_allowed
                    active: root.win.clipboard_sync_on && root.win.clipboard_allowed
                    label: !root.win.clipboard_allowed ? "Буфер обмена не разрешён"
                         : root.win.clipboard_sync_on ? "Общий буфер обмена включён" : "Общий буфер обмена выключен"
                    onClicked: {
                        root.win.clipboard_sync_on = !root.win.clipboard_sync_on;
                        root.win.clipboard_sync_toggled(root.win.clipboard_sync_on);
                    }
                }
                SessionToolbarButton {
                    id: send_files_button
                    objectName: "send_files_button"
                    icon: "M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z M14 3v6h6"
                    shown: !root.win.file_buttons_hidden
                    usable: root.win.file_transfer_allowed
                    label: root.win.file_transfer_allowed ? "Отправить файлы (или перетащите их на экран)" : "Передача файлов не разрешена"
                    onClicked: root.win.pick_files()
                }
                SessionToolbarButton {
                    id: send_folder_button
                    objectName: "send_folder_button"
                    icon: "M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"
                    shown: !root.win.file_buttons_hidden
                    usable: root.win.file_transfer_allowed && root.win.folders_supported
                    label: !root.win.file_transfer_allowed ? "Передача файлов не разрешена"
                         : root.win.folders_supported ? "Отправить папку" : "Папки — с версии 0.13 на том компьютере"
                    onClicked: root.win.pick_folder()
                }
                Item { width: 9; height: 44; Rectangle { x: 4; y: 10; width: 1; height: 24; color: "#2A2E35" } }
                SessionToolbarButton {
                    id: remote_sound_button
                    objectName: "remote_sound_button"
                    icon: root.win.remote_sound_on && root.win.calls_supported ? root.speaker_on_icon : "M11 5L6 9H2v6h4l5 4z M23 9l-6 6 M17 9l6 6"
                    shown: root.win.view_buttons_shown
                    usable: root.win.calls_supported && !root.win.screen_not_transmitted
                    active: root.win.remote_sound_on && root.win.calls_supported
                    label: !root.win.calls_supported ? "Звук — с версии 0.14 на обоих компьютерах"
                         : root.win.remote_sound_on ? "Звук того компьютера включён" : "Звук того компьютера выключен"
                    onClicked: {
                        root.win.remote_sound_on = !root.win.remote_sound_on;
                        root.win.remote_sound_toggled(root.win.remote_sound_on);
                    }
                }
                SessionToolbarButton {
                    id: call_button
                    objectName: "call_button"
                    icon: root.phone_icon
                    usable: root.win.calls_supported
                    active: root.win.call_in_progress
                    label: !root.win.calls_supported ? "Звонок — с версии 0.14 на обоих компьютерах"
                         : root.win.call_state === CallStatus.Running && root.win.call_only ? "Завершить звонок"
                         : root.win.call_state === CallStatus.Running ? "Завершить звонок (сеанс продолжится)"
                         : root.win.call_state === CallStatus.Asking ? "Звоним… (нажмите, чтобы отменить)" : "Позвонить"
                    onClicked: root.win.call_button_clicked()
                }
                Loader {
                    objectName: "mic_button"
                    active: root.win.call_state === CallStatus.Running
                    visible: active
                    sourceComponent: SessionToolbarButton {
                        icon: root.win.mic_on ? root.mic_icon : root.mic_off_icon
                        active: root.win.mic_on
                        label: root.win.mic_on ? "Выключить микрофон" : "Включить микрофон"
                        onClicked: {
                            root.win.mic_on = !root.win.mic_on;
                            root.win.mic_toggled(root.win.mic_on);
                        }
                    }
                }
                SessionToolbarButton {
                    id: sound_settings_button
                    objectName: "sound_settings_button"
                    icon: root.speaker_on_icon
                    usable: root.win.calls_supported
                    label: "Громкость, микрофон, шумоподавление"
                    onClicked: root.win.popup_requested("sound")
                }
                Loader {
                    objectName: "add_participant_button"
                    active: root.win.call_state === CallStatus.Running
                    visible: active
                    sourceComponent: SessionToolbarButton {
                        icon: "M15 8a4 4 0 1 1-8 0a4 4 0 1 1 8 0 M3 21a8 8 0 0 1 12.5-6.6 M19 14v6 M16 17h6"
                        label: "Добавить участника в звонок"
                        onClicked: root.win.add_participant()
                    }
                }
                SessionToolbarButton {
                    id: share_screen_button
                    objectName: "share_screen_button"
                    icon: "M4 4h16a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M8 21h8 M12 17v4 M12 13.5V8 M9 10.5L12 7.5l3 3"
                    shown: root.win.share_button_shown
                    usable: root.win.screen_exchange_supported
                    active: root.win.sharing_my_screen
                    label: !root.win.screen_exchange_supported ? "Демонстрация своего экрана — с версии 0.18 там"
                         : root.win.sharing_my_screen ? "Прекратить демонстрацию моего экрана (звонок продолжится)"
                         : "Начать демонстрацию моего экрана"
                    onClicked: root.win.screen_share_clicked()
                }
                SessionToolbarButton {
                    id: fullscreen_button
                    objectName: "fullscreen_button"
                    icon: "M4 9V4h5 M20 9V4h-5 M4 15v5h5 M20 15v5h-5"
                    usable: root.win.remote_picture_shown && !root.win.screen_not_transmitted
                    label: root.win.screen_not_transmitted ? "Экран не передаётся" : "Полный экран"
                    onClicked: root.win.fullscreen_requested(true)
                }
                SessionToolbarButton {
                    id: compact_view_button
                    objectName: "compact_view_button"
                    icon: root.win.compact_view ? "M4 9h16 M4 15h16 M9 7l3-3 3 3 M9 17l3 3 3-3" : "M4 9h16 M4 15h16 M9 4l3 3 3-3 M9 20l3-3 3 3"
                    active: root.win.compact_view
                    label: root.win.compact_view ? "Обычный вид: все кнопки и сведения" : "Компактно: только главные кнопки"
                    onClicked: {
                        root.win.compact_view = !root.win.compact_view;
                        root.win.compact_view_toggled(root.win.compact_view);
                    }
                }
            }
        }

        Row {
            id: session_buttons
            x: root.width - 16 - width
            spacing: 8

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
        color: "#0B0C0E"

        Item {
            id: fit_box
            objectName: "fit_box"
            x: root.win.screen_margin
            y: root.win.screen_margin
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
                        return button === Qt.LeftButton ? 1 : button === Qt.RightButton ? 2 : button === Qt.MiddleButton ? 3 : 0;
                    }

                    onPressed: mouse => {
                        focus_scope.forceActiveFocus();
                        report(mouse);
                        const b = button_number(mouse.button);
                        if (b !== 0)
                            root.win.mouse_button(b, true);
                    }
                    onReleased: mouse => {
                        report(mouse);
                        const b = button_number(mouse.button);
                        if (b !== 0)
                            root.win.mouse_button(b, false);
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

            Loader {
                objectName: "placeholder_caption"
                active: root.win.placeholder_shown
                sourceComponent: ScreenPlaceholderCaption { win: root.win }
            }
            Loader {
                // The call panel arrives with the call controller.
                objectName: "call_panel"
                active: root.win.call_panel_shown
                sourceComponent: Item {
                    width: root.win.fit_width
                    height: root.win.fit_height
                    Text {
                        anchors.centerIn: parent
                        text: root.win.call_status_line !== "" ? root.win.call_status_line : root.win.screen_placeholder_text
                        textFormat: Text.PlainText
                        color: "#A0A6AE"
                    }
                }
            }
            Loader {
                objectName: "remote_screen_status"
                active: root.win.remote_screen_status_shown
                sourceComponent: RemoteScreenStatus { win: root.win }
            }
            Loader {
                objectName: "pip_toggle"
                active: root.win.pip_toggle_shown
                sourceComponent: PipToggleButton { win: root.win; picture_hovered: root.picture_hovered }
            }
            Loader {
                objectName: "detached_notice"
                active: root.win.detached_notice_shown
                sourceComponent: DetachedScreenNotice { win: root.win }
            }
            Loader {
                objectName: "share_status_chip"
                active: root.win.share_chip_shown
                sourceComponent: ShareStatusChip { win: root.win }
            }
            Loader {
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
            Loader {
                objectName: "protected_badge"
                active: root.win.protected_badge_shown
                sourceComponent: CallProtectedBadge {
                    width: implicitWidth
                    height: 28
                    x: (root.win.fit_width - root.win.picture_width) / 2 + 12
                    y: (root.win.fit_height + root.win.picture_height) / 2 - 28 - 12
                }
            }
            Loader {
                objectName: "control_request_card"
                active: root.win.can_request_control
                sourceComponent: ControlRequestButton { win: root.win }
            }
            Loader {
                objectName: "view_only_card"
                active: root.win.view_only_card_shown
                sourceComponent: ViewOnlyCard { win: root.win }
            }
            Loader {
                objectName: "admin_mode_bar"
                active: root.win.admin_mode_bar_shown
                sourceComponent: AdminModeBar { win: root.win }
            }
            Loader {
                objectName: "admin_mode_notice"
                active: root.win.admin_mode_notice_shown
                sourceComponent: AdminModeNotice { win: root.win }
            }
            Loader {
                objectName: "time_limit_banner"
                active: root.win.time_limit_shown
                sourceComponent: SessionTimeLimitBanner { win: root.win }
            }
            Loader {
                objectName: "shared_window_banner"
                active: root.win.shared_window_banner_shown
                sourceComponent: SharedWindowBanner { win: root.win }
            }
            Loader {
                // The file-transfer panel arrives with the file controller.
                objectName: "files_panel"
                active: root.win.screen_not_transmitted
                sourceComponent: Item {
                    width: root.win.fit_width
                    height: root.win.fit_height
                    Text {
                        anchors.centerIn: parent
                        text: "Передача файлов"
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: "#EDEEF0"
                    }
                }
            }
            Loader {
                objectName: "control_paused_banner"
                active: root.win.control_paused_banner_shown
                sourceComponent: ControlPausedBanner { win: root.win }
            }
            Loader {
                // Drop hints arrive with the file controller.
                objectName: "drop_hint"
                active: root.win.drop_hint_shown
            }
            Loader {
                objectName: "drop_refusal"
                active: root.win.drop_refusal_shown
            }
        }
    }

    // Side panel.
    Rectangle {
        objectName: "side_panel"
        x: root.width - 280
        y: 64
        width: 280
        height: root.height - 100
        visible: root.win.side_panel_shown
        color: "#111316"

        Rectangle { width: 1; height: parent.height; color: "#1F2227" }

        Column {
            id: panel_column
            x: 20
            y: 20
            width: 240
            spacing: 22

            Column {
                width: 240
                spacing: 10
                Row {
                    spacing: 10
                    SessionStatTile { objectName: "stat_latency"; width: 115; height: implicitHeight; label: "Задержка, мс"; value: root.win.latency_text }
                    SessionStatTile { objectName: "stat_fps"; width: 115; height: implicitHeight; label: "Кадры/с"; value: root.win.fps_text }
                }
                Row {
                    spacing: 10
                    SessionStatTile { objectName: "stat_bitrate"; width: 115; height: implicitHeight; label: "Канал, Мбит/с"; value: root.win.bitrate_text }
                    SessionStatTile { objectName: "stat_screen"; width: 115; height: implicitHeight; label: "Экран"; value: root.win.resolution_text }
                }
            }
            Column {
                id: permissions
                width: 240
                spacing: 2
                Text {
                    text: "РАЗРЕШЕНИЯ"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1
                    color: "#7C838C"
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
                Loader {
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
            Loader {
                objectName: "call_participants"
                active: root.win.call_participants_shown
                visible: active
            }
            Loader {
                objectName: "file_transfers"
                active: root.win.file_transfer_count > 0
                visible: active
            }
        }
        Column {
            x: 20
            y: panel_column.y + panel_column.height + 22
            width: 240
            height: parent.height - y - 20
            spacing: 8
            Text {
                id: chat_caption
                text: "ЧАТ"
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                font.letterSpacing: 1
                color: "#7C838C"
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
            }
        }
    }

    // Bottom bar.
    Rectangle {
        objectName: "bottom_bar"
        y: root.height - 36
        width: root.width
        height: 36
        visible: root.win.side_panel_shown
        color: "#111316"

        Rectangle { width: parent.width; height: 1; color: "#1F2227" }

        Row {
            x: 16
            height: 36
            spacing: 20

            Row {
                height: 36
                spacing: 6
                Rectangle {
                    y: 15
                    width: 6
                    height: 6
                    radius: 3
                    color: root.win.connection_warning ? "#F2B53A" : "#3FCF8E"
                }
                Text {
                    height: 36
                    verticalAlignment: Text.AlignVCenter
                    text: root.win.connection_text
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: root.win.connection_warning ? "#FFD27A" : "#6FDDAA"
                }
            }
            Text {
                height: 36
                verticalAlignment: Text.AlignVCenter
                text: "Сквозное шифрование"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#A0A6AE"
            }
            Loader {
                objectName: "verification_code_badge"
                active: root.win.verification_code !== ""
                visible: active
                sourceComponent: VerificationCodeBadge { code: root.win.verification_code }
            }
            Text {
                objectName: "link_details"
                height: 36
                verticalAlignment: Text.AlignVCenter
                text: root.win.link_details
                textFormat: Text.PlainText
                font.family: "JetBrains Mono"
                font.pixelSize: 12
                color: "#A0A6AE"
            }
        }
    }

    Loader {
        objectName: "fullscreen_exit_bar"
        active: root.win.fullscreen
        sourceComponent: FullscreenExitBar { win: root.win; window_width: root.width }
    }
    Loader {
        objectName: "hover_hint"
        active: root.hint_text !== "" && !root.win.fullscreen
        sourceComponent: SessionWindowTail { text: root.hint_text; anchor_x: root.hint_anchor_x; window_width: root.width }
    }

    // The session clock.
    Timer {
        interval: 1000
        running: true
        repeat: true
        onTriggered: root.win.elapsed_seconds = Math.min(2147483647, root.win.elapsed_seconds + 1)
    }
}
