pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// A call's sound settings: three volume rows (0 … 200 %), the microphone's
// level meter and three voice-processing switches. It keeps no state: the
// host binds every value to its own, stores what the `*_edited` and
// `*_toggled` signals carry, and `changed` follows each of them, so every
// slider step and every switch click reaches the host's save.
Item {
    id: root

    property real peer_volume: 1.0
    property real computer_sound_volume: 1.0
    property real mic_gain: 1.0
    property real mic_level: 0
    property bool show_computer_sound: true
    property bool noise_suppression: true
    property bool auto_gain: true
    property bool echo_cancellation: true

    signal peer_volume_edited(real value)
    signal computer_sound_volume_edited(real value)
    signal mic_gain_edited(real value)
    signal noise_suppression_toggled(bool on)
    signal auto_gain_toggled(bool on)
    signal echo_cancellation_toggled(bool on)
    signal changed

    readonly property real inner_width: Math.max(0, width - 24)

    // "100 %": the volume in percent, halves away from zero.
    function percent_text(volume) {
        return CallViewMath.volume_percent_text(volume);
    }

    implicitWidth: 340
    // The bottom padding is 8.
    implicitHeight: column.implicitHeight + 8

    // A layout, not a Column: a hidden row keeps its cell of height 0 and
    // the spacing on both sides of it.
    ColumnLayout {
        id: column

        x: Theme.space_150
        width: root.inner_width
        spacing: Theme.space_125

        CallVolumeRow {
            objectName: "peer_row"
            label: "Собеседник"
            volume: root.peer_volume
            onEdited: value => {
                root.peer_volume_edited(value);
                root.changed();
            }
        }
        CallVolumeRow {
            objectName: "computer_sound_row"
            label: "Звук того компьютера"
            shown: root.show_computer_sound
            volume: root.computer_sound_volume
            onEdited: value => {
                root.computer_sound_volume_edited(value);
                root.changed();
            }
        }
        CallVolumeRow {
            objectName: "mic_row"
            label: "Мой микрофон"
            volume: root.mic_gain
            onEdited: value => {
                root.mic_gain_edited(value);
                root.changed();
            }
        }

        Rectangle {
            objectName: "meter"
            Layout.fillWidth: true
            implicitHeight: 4
            radius: implicitHeight / 2
            color: Theme.surface_hover

            Rectangle {
                objectName: "meter_fill"
                width: Math.min(4 * root.mic_level, 1) * root.inner_width
                height: 4
                radius: height / 2
                color: root.mic_level > 0.22 ? Theme.error : Theme.success

                Behavior on width  {
                    NumberAnimation {
                        duration: Theme.duration_level_meter
                    }
                }
            }
        }

        CallSwitchRow {
            objectName: "noise_row"
            label: "Шумоподавление"
            // The recurrent-network suppressor is not built here: the
            // classic one runs, and the row says so.
            explanation: "обычное (WebRTC): нейросетевого шумоподавления в этой сборке нет"
            checked: root.noise_suppression
            onToggled: on => {
                root.noise_suppression_toggled(on);
                root.changed();
            }
        }
        CallSwitchRow {
            objectName: "auto_gain_row"
            label: "Автогромкость микрофона"
            checked: root.auto_gain
            onToggled: on => {
                root.auto_gain_toggled(on);
                root.changed();
            }
        }
        CallSwitchRow {
            objectName: "echo_row"
            label: "Эхоподавление"
            explanation: "Собеседник не слышит себя из ваших динамиков"
            checked: root.echo_cancellation
            onToggled: on => {
                root.echo_cancellation_toggled(on);
                root.changed();
            }
        }
    }

    component CallVolumeRow: Item {
        id: row

        property string label: ""
        property real volume: 1.0
        property bool shown: true
        readonly property string value_text: root.percent_text(volume)

        signal edited(real value)

        Layout.fillWidth: true
        implicitHeight: shown ? header.height + 4 + 24 : 0
        // A layout takes an item's last height when its implicit one is 0.
        Layout.preferredHeight: implicitHeight
        Layout.maximumHeight: implicitHeight
        clip: true

        Item {
            id: header

            visible: row.shown
            width: row.width
            height: Math.max(caption.implicitHeight, percent.implicitHeight)

            BodyText {
                id: caption

                objectName: "caption"
                width: row.width - percent.implicitWidth
                height: header.height
                text: row.label
                elide: Text.ElideRight

                Accessible.role: Accessible.StaticText
                Accessible.name: row.label
            }
            MonoText {
                id: percent

                objectName: "percent"
                x: row.width - implicitWidth
                height: header.height
                text: row.value_text

                Accessible.role: Accessible.StaticText
                Accessible.name: row.value_text
            }
        }

        CallVolumeSlider {
            objectName: "slider"
            visible: row.shown
            y: header.height + 4
            width: Math.max(row.width, 80)
            value: row.volume
            label: row.label
            value_text: row.value_text
            onSlider_changed: value => row.edited(value)
        }
    }

    component CallSwitchRow: Item {
        id: switch_row

        property string label: ""
        property string explanation: ""
        property bool checked: true

        signal toggled(bool on)

        Layout.fillWidth: true
        implicitHeight: Math.max(22, texts.implicitHeight)

        Column {
            id: texts

            width: switch_row.width - 50
            anchors.verticalCenter: parent.verticalCenter

            BodyText {
                objectName: "label"
                width: texts.width
                text: switch_row.label

                Accessible.role: Accessible.StaticText
                Accessible.name: switch_row.label
            }
            CaptionText {
                objectName: "explanation"
                visible: switch_row.explanation !== ""
                width: texts.width
                text: switch_row.explanation
                font.pixelSize: Theme.font_caption
                wrapMode: Text.Wrap

                Accessible.role: Accessible.StaticText
                Accessible.name: switch_row.explanation
            }
        }

        CallSoundSwitch {
            objectName: "switch"
            x: switch_row.width - width
            label: switch_row.label
            checked: switch_row.checked
            onToggled: on => switch_row.toggled(on)
        }
    }
}
