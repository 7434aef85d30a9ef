pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui
import QtQuick.Layouts

// "Недавние": one row of cards of the computers connected to before, or a
// line saying they will show up here.
ColumnLayout {
    id: root

    property MainWindowFacade main
    readonly property int row_count: main && main.recent_connections ? strip_model.count : 0
    readonly property int shown: main ? Math.max(0, main.recent_rows_shown) : 0
    readonly property real card_width: shown > 0 ? Math.max(160, Math.min(320, (root.width - 12 * (shown - 1)) / shown)) : 0

    spacing: Theme.space_150

    RowLayout {
        spacing: 0
        Layout.fillWidth: true

        TitleText {
            text: "Недавние"
            font.pixelSize: Theme.font_section
            verticalAlignment: Text.AlignVCenter
            Layout.fillWidth: true
        }

        BodyLabel {
            objectName: "all_history_link"
            text: "Вся история"
            onClicked: root.main.select_page(UiStates.Page.History)
        }
    }

    PartLoader {
        objectName: "recent_empty"
        active: root.row_count === 0
        visible: active
        Layout.fillWidth: true
        sourceComponent: BodyText {
            text: "Здесь появятся компьютеры, к которым вы подключались."
            font.pixelSize: Theme.font_default
            color: Theme.text_secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // Cards of the first rows that fit; a card that stays keeps its instance
    // and follows its row's changes.
    Item {
        objectName: "recent_strip"
        visible: root.row_count > 0
        implicitHeight: visible ? 64 : 0
        Layout.fillWidth: true

        Repeater {
            id: strip_model

            model: root.main ? root.main.recent_connections : null

            RecentComputerCard {
                required property string name
                required property string initial
                required property string presence_text
                required property string target_label
                required property string last_connection_text
                required property string target
                required property bool online

                objectName: "recent_card_" + index
                visible: index < root.shown
                x: index * (root.card_width + 12)
                width: root.card_width
                height: 64
                item: ({
                        "name": name,
                        "initial": initial,
                        "presence_text": presence_text,
                        "target_label": target_label,
                        "last_connection_text": last_connection_text,
                        "target": target,
                        "online": online
                    })
                onActivated: root.main.recent_card_chosen(target)
            }
        }
    }
}
