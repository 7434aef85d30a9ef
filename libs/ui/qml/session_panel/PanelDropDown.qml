pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The frame under the full layout's footer. Drop-down 2 is the quality and
// frame-rate choice, 3 the call's sound, 4 who is in the call and the
// add-to-call form.
Rectangle {
    id: root

    required property SessionPanelFacade panel
    // The frame-rate choice that leaves the rate to the quality.
    readonly property int rate_by_quality: 0

    radius: Theme.radius_150
    color: Theme.surface_menu
    border.width: 1
    border.color: Theme.border

    PartLoader {
        objectName: "quality_menu"
        active: root.panel.open_menu === UiStates.PanelMenu.Quality
        visible: active
        x: 0
        y: 8
        width: root.width
        sourceComponent: ColumnLayout {
            spacing: Theme.space_025

            PanelCaption {
                Layout.leftMargin: Theme.space_100
                Layout.preferredHeight: 22
                text: "КАЧЕСТВО"
            }
            Repeater {
                model: [["Экономно", "до 30 кадров/с, для медленной связи"], ["Плавно", "до 60 кадров/с, до 2560 точек"], ["Макс", "до 120 кадров/с, до 4K — больше трафика"]]

                PanelMenuOption {
                    required property var modelData
                    required property int index
                    objectName: "quality_option_" + index
                    Layout.leftMargin: Theme.space_100
                    Layout.rightMargin: Theme.space_100
                    Layout.fillWidth: true
                    label: modelData[0]
                    detail: modelData[1]
                    selected: root.panel.quality === index
                    onClicked: root.panel.quality_chosen(index)
                }
            }
            PanelCaption {
                Layout.leftMargin: Theme.space_100
                Layout.preferredHeight: 26
                verticalAlignment: Text.AlignBottom
                text: "КАДРОВ В СЕКУНДУ · не выше частоты монитора"
            }
            RowLayout {
                Layout.leftMargin: Theme.space_100
                Layout.rightMargin: Theme.space_100
                Layout.fillWidth: true
                spacing: Theme.space_075

                Repeater {
                    model: [0, 30, 60, 120]

                    Rectangle {
                        id: cell
                        required property int modelData
                        readonly property bool chosen: root.panel.frame_rate === modelData
                        objectName: "frame_rate_option_" + modelData
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        radius: Theme.radius_100
                        border.width: 1
                        border.color: chosen ? Theme.accent : Theme.border
                        color: chosen ? Theme.accent_wash : cell_touch.containsMouse ? Theme.surface_hover : "transparent"
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData === root.rate_by_quality ? "Кадры по качеству" : modelData + " кадров в секунду"

                        BodyText {
                            anchors.centerIn: parent
                            text: cell.modelData === root.rate_by_quality ? "Авто" : String(cell.modelData)
                            color: cell.chosen ? Theme.accent_text : Theme.text
                        }
                        ClickArea {
                            id: cell_touch
                            onClicked: root.panel.frame_rate_chosen(cell.modelData)
                        }
                    }
                }
            }
        }
    }

    // Drop-down 4: the call view's add-to-call form; the ID typed is checked
    // by the controller, whose message shows under the field.
    PartLoader {
        objectName: "add_to_call_menu"
        active: root.panel.open_menu === UiStates.PanelMenu.AddToCall
        visible: active
        anchors.fill: parent
        sourceComponent: Flickable {
            clip: true
            contentWidth: width
            contentHeight: Math.max(height, add_column.implicitHeight)
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: add_column

                width: parent.width
                topPadding: Theme.space_100
                spacing: Theme.space_075

                PartLoader {
                    objectName: "call_block"
                    active: root.panel.participant_count > 0
                    visible: active
                    width: add_column.width
                    sourceComponent: SessionPanelCallBlock {
                        width: add_column.width
                        panel: root.panel
                    }
                }
                PanelCaption {
                    x: 12
                    width: add_column.width - 12
                    text: "ДОБАВИТЬ В ЗВОНОК"
                }
                AddToCallForm {
                    objectName: "add_to_call_form"
                    width: add_column.width
                    text: root.panel.call_id_text
                    onTextChanged: root.panel.call_id_text = text
                    status_text: root.panel.call_notice
                    contacts: root.panel.contacts
                    onCall: id => root.panel.call_peer(id)
                }
            }
        }
    }

    // Drop-down 3: the call's sound. Every edit is written first, then told,
    // so the controller reads the new values.
    PartLoader {
        objectName: "sound_menu"
        active: root.panel.open_menu === UiStates.PanelMenu.Sound
        visible: active
        x: 0
        y: 10
        width: root.width
        sourceComponent: CallAudioMixer {
            peer_volume: root.panel.voice_volume
            mic_gain: root.panel.mic_gain
            mic_level: root.panel.mic_level
            show_computer_sound: false
            noise_suppression: root.panel.noise_suppression
            auto_gain: root.panel.auto_gain
            echo_cancellation: root.panel.echo_cancellation
            onPeer_volume_edited: value => root.panel.voice_volume = value
            onMic_gain_edited: value => root.panel.mic_gain = value
            onNoise_suppression_toggled: on => root.panel.noise_suppression = on
            onAuto_gain_toggled: on => root.panel.auto_gain = on
            onEcho_cancellation_toggled: on => root.panel.echo_cancellation = on
            onChanged: root.panel.voice_settings_changed()
        }
    }
}
