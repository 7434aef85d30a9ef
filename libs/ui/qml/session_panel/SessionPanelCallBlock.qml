pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The head of the add-to-call drop-down while a call runs: "В ЗВОНКЕ" and
// one row per person in it.
Column {
    id: root

    required property SessionPanelFacade panel

    spacing: 4

    T.Label {
        x: 12
        width: Math.max(0, root.width - 24)
        text: "В ЗВОНКЕ"
        textFormat: Text.PlainText
        font.pixelSize: Theme.font_caption
        font.letterSpacing: 1
        color: Theme.text_secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Repeater {
        model: root.panel.participants

        CallParticipantRow {
            objectName: "participant_row"
            x: 12
            width: Math.max(0, root.width - 24)
        }
    }
}
