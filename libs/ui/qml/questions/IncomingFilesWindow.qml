pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui
import QtQuick.Layouts

// The question about files a peer offers: who sends, the items with their
// sizes, the totals, the folder they go to, the option to take further files
// of the session without asking, and the answer within 120 seconds.
QuestionWindow {
    id: root

    required property IncomingFilesFacade facade

    question: facade
    title: "Zavlink — входящие файлы"
    height: Math.max(520, content.implicitHeight + 40)
    minimumHeight: 420

    ColumnLayout {
        id: content

        x: Theme.space_250
        y: Theme.space_250
        width: 420
        height: root.height - 40
        spacing: Theme.space_150

        QuestionHeader {
            objectName: "header"
            Layout.fillWidth: true
            icon: Icons.files_incoming
            caption: "ВХОДЯЩИЕ ФАЙЛЫ"
            line: root.facade.headline
        }

        Rectangle {
            objectName: "card"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 96
            Layout.preferredHeight: card.implicitHeight + 20
            radius: Theme.radius_150
            color: Theme.surface_sunken

            ColumnLayout {
                id: card

                x: Theme.space_175
                y: Theme.space_125
                width: parent.width - 28
                height: parent.height - 20
                spacing: Theme.space_025

                Repeater {
                    objectName: "rows"
                    model: root.facade.files

                    IncomingFileRow {
                        required name
                        required detail
                        required is_folder

                        objectName: "file_row"
                        Layout.fillWidth: true
                    }
                }

                PartLoader {
                    objectName: "more_line"
                    Layout.fillWidth: true
                    active: root.facade.more_text !== ""
                    visible: active

                    sourceComponent: CaptionText {
                        text: root.facade.more_text
                        elide: Text.ElideRight

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                Item {
                    Layout.fillHeight: true
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Theme.border_subtle
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.space_075
                    spacing: 0

                    BodyText {
                        Layout.fillWidth: true
                        text: "Всего"
                        color: Theme.text_secondary

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    BodyText {
                        objectName: "total"
                        text: root.facade.total_text

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space_150

                    BodyText {
                        id: save_label

                        text: "Сохранить в"
                        color: Theme.text_secondary

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    BodyText {
                        objectName: "folder"
                        Layout.fillWidth: true
                        text: root.facade.save_folder
                        color: Theme.accent_text
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideRight

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        PartLoader {
            objectName: "old_peer_note"
            Layout.fillWidth: true
            active: root.facade.peer_is_old
            visible: active

            sourceComponent: CaptionText {
                text: "У собеседника версия до 0.13: файлы приходят по одному, папки не передаются."
                wrapMode: Text.WordWrap

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        CheckRow {
            objectName: "auto_accept"
            Layout.fillWidth: true
            text: "Принимать файлы без подтверждения до конца этого сеанса"
            checked: root.facade.auto_accept
            facade: root.facade
            onToggled: on => root.facade.auto_accept = on
        }

        QuestionAnswerRow {
            facade: root.facade
            accept_text: "Принять"
        }
    }
}
