pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The call's sound settings over the call view: the shared mixer bound both
// ways to UiState's voice values; every change is reported at once.
CallPopupFrame {
    id: root

    property Item host: null
    readonly property point place: CallViewMath.sound_popup_place(host ? host.width : 0, host ? host.height : 0, UiState.call_button_labels)

    objectName: "sound_popup"
    caption: "ЗВУК В ЗВОНКЕ"
    // Escape closes it: the keys come here while it is open.
    focus: true
    width: 340
    x: host ? place.x : 8
    y: host ? place.y : (UiState.call_button_labels ? -405 : -368)

    CallAudioMixer {
        objectName: "mixer"
        width: 340
        peer_volume: UiState.volume
        mic_gain: UiState.mic_gain
        mic_level: UiState.mic_level
        show_computer_sound: false
        noise_suppression: UiState.noise_suppression
        auto_gain: UiState.mic_auto_gain
        echo_cancellation: UiState.echo_cancel
        onPeer_volume_edited: value => UiState.volume = value
        onMic_gain_edited: value => UiState.mic_gain = value
        onNoise_suppression_toggled: on => UiState.noise_suppression = on
        onAuto_gain_toggled: on => UiState.mic_auto_gain = on
        onEcho_cancellation_toggled: on => UiState.echo_cancel = on
        onChanged: UiState.voice_setting_changed()
    }
}
