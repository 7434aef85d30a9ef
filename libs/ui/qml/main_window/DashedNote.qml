import QtQuick
import Zavlink.Ui

// An empty list's note: one grey explanation, centred inside the dashed
// outline.
DashedPanel {
    id: root

    property string text: ""
    property real h_padding: 20
    property real v_padding: 32
    property int font_size: Theme.font_large

    implicitHeight: note.implicitHeight + 2 * root.v_padding

    BodyText {
        id: note

        objectName: "note_text"
        x: root.h_padding
        y: root.v_padding
        width: Math.max(0, root.width - 2 * root.h_padding)
        text: root.text
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: root.font_size
        color: Theme.text_secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }
}
