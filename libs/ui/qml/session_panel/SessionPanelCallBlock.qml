pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The head of the add-to-call drop-down while a call runs: "В ЗВОНКЕ" and
// one row per person in it.
Column {
    id: root

    required property SessionPanelFacade panel

    spacing: Theme.space_050

    PanelCaption {
        x: 12
        width: Math.max(0, root.width - 24)
        text: "В ЗВОНКЕ"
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
