pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The session window's toolbar: control, their screen, monitors, quality,
// clipboard, files, sound and call, sharing, full screen and the compact
// view; it tells the window which button the pointer is on, for the hint.
Rectangle {
    id: root

    required property SessionWindowFacade win
    property real window_width: 0
    // Where the session buttons start: the toolbar keeps 10 px from them.
    property real right_limit: 0

    // The label and place of the hovered button, the compact-view button
    // first, then the others from the left.
    readonly property list<SessionToolbarButton> hint_order: [compact_view_button, control_button, their_screen_button, monitor_button, quality_button, clipboard_button, send_files_button, send_folder_button, remote_sound_button, call_button, sound_settings_button, share_screen_button, fullscreen_button]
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
    readonly property real hint_anchor_x: x + toolbar_row.x + (hinted_button ? hinted_button : fullscreen_button).x

    readonly property real left_part: 16 + 30 + 12 + 120

    // The pop-up buttons, with the window x of the button's face.
    signal monitors_requested(real face_x)
    signal quality_requested(real face_x)
    signal sound_requested(real face_x)

    readonly property Item sound_button: sound_settings_button

    function face_x(button) {
        return button.mapToItem(null, 0, 0).x;
    }

    objectName: "toolbar"
    x: Math.max(left_part + 10, Math.min((root.window_width - width) / 2, root.right_limit - 10 - width))
    y: (64 - height) / 2
    width: toolbar_row.implicitWidth
    height: 52
    color: Theme.surface_sunken
    border.width: 1
    border.color: Theme.border_subtle
    radius: Theme.radius_175

    Row {
        id: toolbar_row
        objectName: "toolbar_row"
        x: 4
        y: 4
        spacing: Theme.space_025
        leftPadding: 0
        rightPadding: Theme.space_050

        SessionToolbarButton {
            id: control_button
            objectName: "control_button"
            icon: Icons.pointer
            usable: root.win.control_granted || (root.win.can_request_control && root.win.control_request_state !== ControlRequest.Waiting)
            active: root.win.control_enabled && root.win.control_granted
            label: {
                if (root.win.can_request_control && root.win.control_request_state === ControlRequest.Waiting)
                    return "Ждём ответа на том компьютере…";
                if (root.win.can_request_control)
                    return "Попросить управление мышью и клавиатурой";
                if (!root.win.control_granted)
                    return "Управление не разрешено";
                if (root.win.control_enabled)
                    return "Управление включено";
                return "Управление выключено";
            }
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
            icon: root.win.watch_their_screen ? Icons.session_remote_screen : Icons.session_remote_screen_off
            usable: root.win.screen_exchange_supported && !root.win.screen_not_transmitted
            active: root.win.watch_their_screen && usable
            label: !root.win.screen_exchange_supported ? "Скрывать их экран — с версии 0.18 там" : root.win.watch_their_screen ? (root.win.call_in_progress ? "Скрыть их экран (звонок продолжится)" : "Скрыть их экран") : "Смотреть их экран"
            onClicked: {
                root.win.watch_their_screen = !root.win.watch_their_screen;
                root.win.watch_their_screen_toggled(root.win.watch_their_screen);
            }
        }
        SessionToolbarButton {
            id: monitor_button
            objectName: "monitor_button"
            icon: Icons.session_monitors
            shown: root.win.view_buttons_shown
            usable: root.win.monitors.length >= 2 && !root.win.screen_not_transmitted && root.win.shared_window_title === ""
            label: root.win.screen_not_transmitted ? "Экран не передаётся" : root.win.shared_window_title !== "" ? "Показывают одно окно" : root.win.monitors.length < 2 ? "Один монитор" : "Мониторы"
            onClicked: root.monitors_requested(root.face_x(monitor_button))
        }
        SessionToolbarButton {
            id: quality_button
            objectName: "quality_button"
            icon: Icons.sliders
            shown: root.win.view_buttons_shown
            usable: !root.win.screen_not_transmitted
            label: root.win.screen_not_transmitted ? "Экран не передаётся" : "Качество и кадры в секунду"
            onClicked: root.quality_requested(root.face_x(quality_button))
        }
        ToolbarSeparator {
        }
        SessionToolbarButton {
            id: clipboard_button
            objectName: "clipboard_button"
            icon: Icons.session_clipboard_clip
            shown: !root.win.file_buttons_hidden
            usable: root.win.clipboard_allowed
            active: root.win.clipboard_sync_on && root.win.clipboard_allowed
            label: !root.win.clipboard_allowed ? "Буфер обмена не разрешён" : root.win.clipboard_sync_on ? "Общий буфер обмена включён" : "Общий буфер обмена выключен"
            onClicked: {
                root.win.clipboard_sync_on = !root.win.clipboard_sync_on;
                root.win.clipboard_sync_toggled(root.win.clipboard_sync_on);
            }
        }
        SessionToolbarButton {
            id: send_files_button
            objectName: "send_files_button"
            icon: Icons.file
            shown: !root.win.file_buttons_hidden
            usable: root.win.file_transfer_allowed
            label: root.win.file_transfer_allowed ? "Отправить файлы (или перетащите их на экран)" : "Передача файлов не разрешена"
            onClicked: root.win.pick_files()
        }
        SessionToolbarButton {
            id: send_folder_button
            objectName: "send_folder_button"
            icon: Icons.folder
            shown: !root.win.file_buttons_hidden
            usable: root.win.file_transfer_allowed && root.win.folders_supported
            label: !root.win.file_transfer_allowed ? "Передача файлов не разрешена" : root.win.folders_supported ? "Отправить папку" : "Папки — с версии 0.13 на том компьютере"
            onClicked: root.win.pick_folder()
        }
        ToolbarSeparator {
        }
        SessionToolbarButton {
            id: remote_sound_button
            objectName: "remote_sound_button"
            icon: root.win.remote_sound_on && root.win.calls_supported ? Icons.session_speaker : Icons.session_speaker_off
            shown: root.win.view_buttons_shown
            usable: root.win.calls_supported && !root.win.screen_not_transmitted
            active: root.win.remote_sound_on && root.win.calls_supported
            label: !root.win.calls_supported ? "Звук — с версии 0.14 на обоих компьютерах" : root.win.remote_sound_on ? "Звук того компьютера включён" : "Звук того компьютера выключен"
            onClicked: {
                root.win.remote_sound_on = !root.win.remote_sound_on;
                root.win.remote_sound_toggled(root.win.remote_sound_on);
            }
        }
        SessionToolbarButton {
            id: call_button
            objectName: "call_button"
            icon: Icons.session_phone
            usable: root.win.calls_supported
            active: root.win.call_in_progress
            label: {
                if (!root.win.calls_supported)
                    return "Звонок — с версии 0.14 на обоих компьютерах";
                if (root.win.call_state === CallStatus.Running && root.win.call_only)
                    return "Завершить звонок";
                if (root.win.call_state === CallStatus.Running)
                    return "Завершить звонок (сеанс продолжится)";
                if (root.win.call_state === CallStatus.Asking)
                    return "Звоним… (нажмите, чтобы отменить)";
                return "Позвонить";
            }
            onClicked: root.win.call_button_clicked()
        }
        PartLoader {
            objectName: "mic_button"
            active: root.win.call_state === CallStatus.Running
            visible: active
            sourceComponent: SessionToolbarButton {
                icon: root.win.mic_on ? Icons.mic : Icons.mic_off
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
            icon: Icons.session_speaker
            usable: root.win.calls_supported
            label: "Громкость, микрофон, шумоподавление"
            onClicked: root.sound_requested(root.face_x(sound_settings_button))
        }
        PartLoader {
            objectName: "add_participant_button"
            active: root.win.call_state === CallStatus.Running
            visible: active
            sourceComponent: SessionToolbarButton {
                icon: Icons.person_add
                label: "Добавить участника в звонок"
                onClicked: root.win.add_participant()
            }
        }
        SessionToolbarButton {
            id: share_screen_button
            objectName: "share_screen_button"
            icon: Icons.share_screen
            shown: root.win.share_button_shown
            usable: root.win.screen_exchange_supported && root.win.my_screen_shareable
            active: root.win.sharing_my_screen
            label: {
                if (!root.win.screen_exchange_supported)
                    return "Демонстрация своего экрана — с версии 0.18 там";
                if (!root.win.my_screen_shareable)
                    return "Демонстрация своего экрана здесь недоступна";
                if (root.win.sharing_my_screen)
                    return "Прекратить демонстрацию моего экрана (звонок продолжится)";
                return "Начать демонстрацию моего экрана";
            }
            onClicked: root.win.screen_share_clicked()
        }
        SessionToolbarButton {
            id: fullscreen_button
            objectName: "fullscreen_button"
            icon: Icons.session_fullscreen
            usable: root.win.remote_picture_shown && !root.win.screen_not_transmitted
            label: root.win.screen_not_transmitted ? "Экран не передаётся" : "Полный экран"
            onClicked: root.win.fullscreen_requested(true)
        }
        SessionToolbarButton {
            id: compact_view_button
            objectName: "compact_view_button"
            icon: root.win.compact_view ? Icons.session_expand_vertical : Icons.session_collapse_vertical
            active: root.win.compact_view
            label: root.win.compact_view ? "Обычный вид: все кнопки и сведения" : "Компактно: только главные кнопки"
            onClicked: {
                root.win.compact_view = !root.win.compact_view;
                root.win.compact_view_toggled(root.win.compact_view);
            }
        }
    }
}
