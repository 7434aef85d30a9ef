import QtQuick
import Zavlink.Ui

// The call's microphone chip of every panel layout: a click flips the
// panel's `mic_muted` first and then tells the controller.
SessionPanelButton {
    id: root

    required property SessionPanelFacade panel

    icon: panel.mic_muted ? Icons.mic : Icons.mic_off
    highlighted: panel.mic_muted
    onClicked: {
        root.panel.mic_muted = !root.panel.mic_muted;
        root.panel.set_mic_muted_requested(root.panel.mic_muted);
    }
}
