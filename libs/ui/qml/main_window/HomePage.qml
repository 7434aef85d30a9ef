import QtQuick
import Zavlink.Ui

// The home page (page 0): the title with the server status pill, this
// computer's card beside (or above) the connect panel, and the recent
// computers.
Column {
    id: root

    property MainWindowFacade main
    // Side by side while each card gets at least 400.
    readonly property bool side_by_side: (width - 16) / 2 >= 400
    readonly property real card_width: side_by_side ? (width - 16) / 2 : width

    spacing: Theme.space_300

    Item {
        objectName: "home_title_row"
        width: root.width
        height: Math.max(header.implicitHeight, pill.height)

        PageHeader {
            id: header

            width: Math.max(0, root.width - pill.width - 16)
            title: "Подключение"
            subtitle: "Сообщите свой ID или подключитесь к другому компьютеру."
            subtitle_max_width: 0
        }

        ServerStatusPill {
            id: pill

            objectName: "server_pill"
            x: root.width - width
            y: parent.height - height
            width: implicitWidth
            state_code: root.main ? root.main.server_state : UiStates.ServerState.Connecting
            id_missing: root.main ? root.main.server_error_text !== "" : false
        }
    }

    Item {
        objectName: "home_card_grid"
        width: root.width
        height: root.side_by_side ? Math.max(this_card.implicitHeight, connect_card.implicitHeight) : this_card.implicitHeight + 16 + connect_card.implicitHeight

        ThisComputerCard {
            id: this_card

            objectName: "this_computer_card"
            main: root.main
            width: root.card_width
            height: root.side_by_side ? parent.height : implicitHeight
        }

        ConnectCard {
            id: connect_card

            objectName: "connect_card"
            main: root.main
            x: root.side_by_side ? root.card_width + 16 : 0
            y: root.side_by_side ? 0 : this_card.implicitHeight + 16
            width: root.card_width
            height: root.side_by_side ? parent.height : implicitHeight
        }
    }

    RecentComputersSection {
        objectName: "recent_section"
        main: root.main
        width: root.width
    }
}
