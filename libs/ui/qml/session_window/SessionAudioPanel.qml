import QtQuick
import Zavlink.Ui

// The call's sound settings over the session window: the shared mixer,
// bound both ways to the window's voice values; every slider step and
// switch click asks the controller to save them.
SessionPopupFrame {
    id: root

    required property SessionWindowFacade win

    objectName: "sound_panel"
    caption: "ЗВУК"
    width: 330

    CallAudioMixer {
        objectName: "mixer"
        width: 318
        peer_volume: root.win.voice_volume
        computer_sound_volume: root.win.voice_pc_volume
        mic_gain: root.win.voice_mic_gain
        mic_level: root.win.voice_level
        show_computer_sound: !root.win.call_only
        noise_suppression: root.win.voice_noise
        auto_gain: root.win.voice_agc
        echo_cancellation: root.win.voice_echo
        onPeer_volume_edited: value => root.win.voice_volume = value
        onComputer_sound_volume_edited: value => root.win.voice_pc_volume = value
        onMic_gain_edited: value => root.win.voice_mic_gain = value
        onNoise_suppression_toggled: on => root.win.voice_noise = on
        onAuto_gain_toggled: on => root.win.voice_agc = on
        onEcho_cancellation_toggled: on => root.win.voice_echo = on
        onChanged: root.win.save_voice_settings()
    }
}
