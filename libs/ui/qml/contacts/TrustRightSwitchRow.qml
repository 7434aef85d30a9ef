import QtQuick
import Zavlink.Ui

// One right of a trusted device with its switch; a click flips `checked`
// and then raises `toggled` with the new state.
Item {
    id: root

    property string text: ""
    // What assistive technology calls the switch; the shown text by default.
    property string accessible_name: text
    property bool checked: false

    signal toggled(bool checked)

    function flip() {
        root.checked = !root.checked;
        root.toggled(root.checked);
    }

    implicitHeight: 36

    BodyText {
        width: Math.max(0, root.width - 60)
        height: root.height
        text: root.text
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Theme.font_default
        color: Theme.text
    }

    SwitchTrack {
        x: root.width - 48
        y: (root.height - 28) / 2
        checked: root.checked
        accessible_name: root.accessible_name
        onFlipped: root.flip()
    }
}
