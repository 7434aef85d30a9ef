pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The session history page (page 2): the direction chips with their
// counts, the search, the table (its optional columns follow the width) or
// its empty text, and the note on what is kept.
Column {
    id: root

    property MainWindowFacade main
    readonly property HistoryPageFacade page: main ? main.history : null
    readonly property real content_width: Math.min(width, 1120)

    function choose(filter: int) {
        root.page.history_filter = filter;
        root.page.history_filter_changed();
    }

    spacing: Theme.space_250
    onContent_widthChanged: if (root.page)
        root.page.history_available_width = root.content_width

    PageHeader {
        width: root.content_width
        title: "История сессий"
        subtitle: "Кто подключался к этому компьютеру и куда подключались вы — когда, как долго и с какими правами."
        subtitle_max_width: 0
    }

    Row {
        width: root.content_width
        height: 46
        spacing: Theme.space_150

        Rectangle {
            id: chips

            width: chip_row.width + 8
            height: 46
            radius: Theme.radius_150
            color: Theme.surface_search
            border.width: 1
            border.color: Theme.border_subtle

            Row {
                id: chip_row

                x: Theme.space_050
                y: Theme.space_050
                spacing: Theme.space_050

                HistoryFilterChip {
                    objectName: "chip_all"
                    label: "Все"
                    count: root.page ? root.page.history_total : 0
                    selected: root.page !== null && root.page.history_filter === UiStates.HistoryFilter.All
                    onClicked: root.choose(UiStates.HistoryFilter.All)
                }
                HistoryFilterChip {
                    objectName: "chip_incoming"
                    label: "Входящие"
                    count: root.page ? root.page.history_count_incoming : 0
                    selected: root.page !== null && root.page.history_filter === UiStates.HistoryFilter.Incoming
                    onClicked: root.choose(UiStates.HistoryFilter.Incoming)
                }
                HistoryFilterChip {
                    objectName: "chip_outgoing"
                    label: "Исходящие"
                    count: root.page ? root.page.history_count_outgoing : 0
                    selected: root.page !== null && root.page.history_filter === UiStates.HistoryFilter.Outgoing
                    onClicked: root.choose(UiStates.HistoryFilter.Outgoing)
                }
            }
        }

        SearchField {
            objectName: "history_search"
            y: 1
            width: root.content_width - chips.width - 12
            label: "Поиск по истории"
            placeholder: "Поиск по ID или имени компьютера"
            text: root.page ? root.page.history_search_text : ""
            onEdited: text => {
                if (!root.page)
                    return;
                root.page.history_search_text = text;
                root.page.history_filter_changed();
            }
        }
    }

    Rectangle {
        objectName: "history_table"
        width: root.content_width
        height: table.implicitHeight
        radius: Theme.radius_200
        color: Theme.surface_card
        border.width: 1
        border.color: Theme.divider
        clip: true

        Column {
            id: table

            width: parent.width

            Item {
                objectName: "history_header"
                width: table.width
                height: 43

                Row {
                    x: Theme.space_250
                    height: 43
                    spacing: Theme.space_150

                    HistoryColumnLabel {
                        width: Math.max(200, root.content_width - 40 - 110 - 188 - 24 - (root.page && root.page.history_connection_shown ? 130 : 0) - (root.page && root.page.history_rights_shown ? 116 : 0))
                        text: "УСТРОЙСТВО"
                    }
                    HistoryColumnLabel {
                        width: 110
                        text: "КОГДА"
                    }
                    PartLoader {
                        objectName: "connection_header"
                        active: root.page !== null && root.page.history_connection_shown
                        visible: active
                        width: 118
                        height: 43
                        sourceComponent: HistoryColumnLabel {
                            text: "СОЕДИНЕНИЕ"
                        }
                    }
                    PartLoader {
                        objectName: "rights_header"
                        active: root.page !== null && root.page.history_rights_shown
                        visible: active
                        width: 104
                        height: 43
                        sourceComponent: HistoryColumnLabel {
                            text: "ПРАВА"
                        }
                    }
                    HistoryColumnLabel {
                        width: 188
                        horizontalAlignment: Text.AlignRight
                        text: "ДЕЙСТВИЯ"
                    }
                }
                Rectangle {
                    y: 42
                    width: table.width
                    height: 1
                    color: Theme.divider
                }
            }

            Repeater {
                objectName: "history_rows"
                model: root.page ? root.page.history_model : null
                delegate: HistoryRow {
                    width: table.width
                    is_last: index === root.page.history_row_count - 1
                    show_connection: root.page.history_connection_shown
                    show_rights: root.page.history_rights_shown
                    onCopy_peer_id: target => root.main.copy_text(target)
                    onCall_peer: target => root.main.call_contact(target)
                    onConnect_peer: target => root.main.connect_typed_id(target)
                    onAdd_to_contacts: (target, name) => root.main.open_add_contact_dialog(target, name)
                }
            }

            PartLoader {
                objectName: "history_empty"
                active: root.page !== null && root.page.history_row_count === 0
                visible: active
                width: table.width
                sourceComponent: Item {
                    height: empty_text.implicitHeight + 80

                    BodyText {
                        id: empty_text

                        objectName: "history_empty_text"
                        x: Theme.space_250
                        y: 40
                        width: parent.width - 40
                        text: root.page.history_empty_text
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: Theme.font_large
                        color: Theme.text_secondary
                    }
                }
            }
        }
    }

    BodyText {
        width: root.content_width
        text: "Хранятся последние 200 сеансов — только на этом компьютере."
        wrapMode: Text.WordWrap
        color: Theme.text_muted
    }
}
