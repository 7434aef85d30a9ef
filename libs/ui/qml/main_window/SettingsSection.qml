import QtQuick
import Zavlink.Ui

// A section of the settings page: its label over its card. The children are
// the card's rows; `notes` go under the card.
Column {
    id: root

    property alias title: label.text
    property alias card_padding: card.padding
    default property alias rows: card.content
    property alias notes: notes_column.data

    spacing: Theme.space_150

    SectionLabel {
        id: label

        width: parent.width
    }

    SettingsCard {
        id: card

        width: parent.width
    }

    Column {
        id: notes_column

        width: parent.width
        spacing: Theme.space_150
    }
}
