pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The row of call controls: microphone, sound, screen sharing, adding a
// participant, chat, a divider and the end button; captions under 52 px
// tiles in labelled mode, 40 px tiles with tooltips in compact mode. The two
// pop-up requests go to the host.
Rectangle {
    id: root

    property real label_width: 76

    signal add_participant_clicked
    signal sound_settings_clicked

    readonly property bool labelled: UiState.call_button_labels
    readonly property bool calling: UiState.call_phase === UiStates.CallPhase.Calling
    readonly property real padding: labelled ? 10 : 8
    // The bar's own fill.
    readonly property color bar_fill: Theme.call_control_bar_bar_fill

    implicitWidth: row.implicitWidth + 2 * padding
    implicitHeight: row.implicitHeight + 2 * padding
    width: implicitWidth
    height: implicitHeight
    radius: labelled ? 22 : 16
    color: root.bar_fill
    border.width: 1
    border.color: Theme.call_tile_hover

    Row {
        id: row

        x: root.padding
        y: root.padding
        spacing: Theme.space_075

        PartLoader {
            objectName: "mic_split_part"
            active: !root.labelled
            visible: active
            sourceComponent: CallMicButton {
                objectName: "mic_split"
                onSound_settings_clicked: root.sound_settings_clicked()
            }
        }
        PartLoader {
            objectName: "mic_part"
            active: root.labelled
            visible: active
            sourceComponent: CallBarButton {
                objectName: "mic_button"
                label_width: root.label_width
                icon: UiState.mic_on ? Icons.call_mic : Icons.call_mic_off
                label: UiState.mic_on ? "Микрофон" : "Выключен"
                tooltip: UiState.mic_on ? "Выключить микрофон" : "Включить микрофон"
                variant: UiState.mic_on ? UiStates.CallButtonLook.Active : UiStates.CallButtonLook.Alert
                onClicked: {
                    UiState.mic_on = !UiState.mic_on;
                    UiState.mic_toggled(UiState.mic_on);
                }
            }
        }
        PartLoader {
            objectName: "sound_part"
            active: root.labelled
            visible: active
            sourceComponent: CallBarButton {
                objectName: "sound_button"
                label_width: root.label_width
                icon: Icons.call_sound
                label: "Звук"
                tooltip: "Настройки звука"
                onClicked: root.sound_settings_clicked()
            }
        }
        CallBarButton {
            objectName: "share_button"
            label_width: root.label_width
            icon: Icons.call_share
            label: !root.calling && UiState.sharing_screen ? "Показ идёт" : "Экран"
            tooltip: root.calling ? "Демонстрация экрана — после ответа" : UiState.sharing_screen ? "Прекратить демонстрацию экрана" : "Начать демонстрацию экрана"
            variant: root.calling || !UiState.can_share_screen ? UiStates.CallButtonLook.Disabled : UiState.sharing_screen ? UiStates.CallButtonLook.Active : UiStates.CallButtonLook.Normal
            onClicked: UiState.share_screen_toggled()
        }
        CallBarButton {
            objectName: "add_button"
            label_width: root.label_width
            icon: Icons.call_add_person
            label: "Добавить"
            tooltip: root.calling ? "Добавить участника — после ответа" : "Добавить участника"
            variant: root.calling || !UiState.can_add_participant ? UiStates.CallButtonLook.Disabled : UiStates.CallButtonLook.Normal
            onClicked: root.add_participant_clicked()
        }
        CallBarButton {
            objectName: "chat_button"
            label_width: root.label_width
            icon: Icons.call_chat
            label: "Чат"
            tooltip: UiState.chat_panel_open ? "Скрыть чат" : "Показать чат"
            variant: UiState.chat_panel_open ? UiStates.CallButtonLook.Active : UiStates.CallButtonLook.Normal
            onClicked: {
                UiState.chat_panel_open = !UiState.chat_panel_open;
                UiState.chat_panel_toggled(UiState.chat_panel_open);
            }
        }
        Rectangle {
            objectName: "divider"
            width: 1
            height: end_button.implicitHeight
            color: Theme.call_border
        }
        CallBarButton {
            id: end_button

            objectName: "end_button"
            label_width: root.label_width
            icon: Icons.call_handset
            label: root.calling ? "Отменить" : "Завершить"
            tooltip: root.calling ? "Отменить вызов" : "Завершить звонок"
            variant: UiStates.CallButtonLook.Danger
            onClicked: UiState.hang_up()
        }
    }
}
