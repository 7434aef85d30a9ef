pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The file transfer page (page 3): the folder received files go to, how
// files are sent and received, and the files received so far.
Column {
    id: root

    // The tile of the receive side.
    readonly property color receive_tile: Qt.alpha(Theme.success, 0x24 / 255)

    property MainWindowFacade main
    readonly property FileTransferPageFacade files: root.main ? root.main.files : null
    readonly property bool wide_guide: root.width >= 640
    readonly property int file_count: list.count
    readonly property var receive_steps: ["Вам присылают файл скрепкой в окне «Чат сеанса».", "Файл сохраняется в папку выше.", "Он появится в списке ниже."]
    readonly property var send_steps: ["Подключитесь к компьютеру.", "Перетащите файлы в окно сеанса или нажмите «Файлы» на его панели.", "Тот, к кому вы подключаетесь, должен разрешить передачу файлов в запросе."]

    spacing: Theme.space_300

    PageHeader {
        width: root.width
        title: "Передача файлов"
        subtitle: "Отправляйте и получайте файлы во время сеанса."
        subtitle_max_width: 0
    }

    Rectangle {
        objectName: "folder_card"
        width: root.width
        height: folder_row.implicitHeight + 40
        radius: Theme.radius_200
        color: Theme.surface
        border.width: 1
        border.color: Theme.border_subtle

        RowLayout {
            id: folder_row

            x: Theme.space_250
            y: Theme.space_250
            width: parent.width - 40
            spacing: Theme.space_200

            Rectangle {
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                radius: Theme.radius_150
                color: Theme.accent_wash_strong

                PathIcon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    color: Theme.accent
                    commands: Icons.call_folder
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: Theme.space_025

                TitleText {
                    Layout.fillWidth: true
                    text: "Папка для полученных файлов"
                    elide: Text.ElideRight
                    font.pixelSize: Theme.font_emphasis
                }

                MonoText {
                    objectName: "received_folder"
                    Layout.fillWidth: true
                    text: root.files ? root.files.received_folder : ""
                    elide: Text.ElideRight
                    font.pixelSize: Theme.font_body
                }
            }

            Rectangle {
                objectName: "refresh_files_button"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                radius: Theme.radius_125
                border.width: 1
                border.color: Theme.border
                color: {
                    if (refresh_area.pressed)
                        return Theme.surface_raised;
                    return refresh_area.containsMouse ? Theme.surface_hover : "transparent";
                }
                Accessible.role: Accessible.Button
                Accessible.name: "Обновить список"

                PathIcon {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    color: refresh_area.containsMouse ? Theme.text : Theme.text_secondary
                    commands: Icons.refresh
                }

                ClickArea {
                    id: refresh_area

                    onClicked: root.files.refresh_received_files()
                }
            }

            Rectangle {
                objectName: "open_folder_button"
                Layout.preferredWidth: open_label.implicitWidth + 36
                Layout.preferredHeight: 44
                radius: Theme.radius_125
                color: {
                    if (open_area.pressed)
                        return Theme.accent_pressed;
                    return open_area.containsMouse ? Theme.accent_hover : Theme.accent;
                }
                Accessible.role: Accessible.Button
                Accessible.name: "Открыть папку"

                TitleText {
                    id: open_label

                    anchors.centerIn: parent
                    text: "Открыть папку"
                    color: Theme.on_accent
                }

                ClickArea {
                    id: open_area

                    onClicked: root.files.open_received_folder()
                }
            }
        }
    }

    Grid {
        objectName: root.wide_guide ? "guide_side_by_side" : "guide_stacked"
        width: root.width
        columns: root.wide_guide ? 2 : 1
        spacing: Theme.space_200

        FileTransferBlock {
            id: send_card

            width: root.wide_guide ? (root.width - 16) / 2 : root.width
            height: root.wide_guide ? Math.max(implicitHeight, receive_card.implicitHeight) : implicitHeight
            title: "Отправить файл"
            icon: Icons.arrow_up
            icon_color: Theme.info
            tile_color: Theme.info_wash
            steps: root.send_steps
        }

        FileTransferBlock {
            id: receive_card

            width: send_card.width
            height: root.wide_guide ? Math.max(implicitHeight, send_card.implicitHeight) : implicitHeight
            title: "Получить файл"
            icon: Icons.arrow_down
            icon_color: Theme.success_text
            tile_color: root.receive_tile
            steps: root.receive_steps
        }
    }

    Column {
        width: root.width
        spacing: Theme.space_150

        CountedSectionLabel {
            text: "ПРИНЯТЫЕ ФАЙЛЫ"
            count: root.file_count
            count_name: "received_count"
        }

        ReceivedFilesEmptyState {
            objectName: "received_empty"
            visible: root.file_count === 0
            width: root.width
        }

        Rectangle {
            objectName: "received_list"
            visible: root.file_count > 0
            width: root.width
            height: rows.implicitHeight
            radius: Theme.radius_200
            color: Theme.surface_card
            border.width: 1
            border.color: Theme.divider
            clip: true

            Column {
                id: rows

                width: parent.width

                Repeater {
                    id: list

                    model: root.files ? root.files.received_files : null

                    ReceivedFileRow {
                        required property int index

                        objectName: "received_row_" + index
                        width: rows.width
                        is_last: index === list.count - 1
                    }
                }
            }
        }
    }
}
