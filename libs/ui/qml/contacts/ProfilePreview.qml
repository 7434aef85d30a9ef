import QtQuick
import Zavlink.Ui

// "ТАК ВАС ВИДЯТ ДРУГИЕ": the profile as others will see it, live from the
// editor; its two buttons are drawn only.
Column {
    id: root

    property ProfilePageFacade page
    property MainWindowFacade main
    readonly property string nick_line: {
        if (!root.page || !root.page.profile_discoverable)
            return "поиск по нику выключен";
        // Only a nick the check found free: one still being checked may yet
        // turn out taken.
        if (root.page.profile_nick_state === UiStates.NickState.Fits)
            return "@" + root.page.profile_nick_text.toLowerCase();
        return "ник не задан";
    }

    width: 280
    spacing: Theme.space_125

    SectionLabel {
        width: 280
        text: "ТАК ВАС ВИДЯТ ДРУГИЕ"
    }

    Rectangle {
        width: 280
        height: card_column.implicitHeight + 48
        radius: Theme.radius_225
        color: Theme.surface_card
        border.width: 1
        border.color: Theme.divider

        Column {
            id: card_column

            x: Theme.space_250
            y: Theme.space_350
            width: 240
            spacing: Theme.space_125

            Avatar {
                x: 88
                size: 64
                has_photo: root.main !== null && root.main.profile_has_photo
                photo: root.main ? root.main.profile_photo : undefined // qmllint disable type
                color_seed: root.main ? root.main.profile_color_index : 0
                initials: root.page && root.page.profile_name_text !== "" && root.main ? root.main.profile_initial : "?"
                backdrop_color: Theme.surface_card
            }
            Column {
                width: 240
                spacing: Theme.space_025

                TitleText {
                    objectName: "preview_name"
                    width: 240
                    text: root.page && root.page.profile_name_text !== "" ? root.page.profile_name_text : "Без имени"
                    elide: Text.ElideRight
                    font.pixelSize: Theme.font_heading
                    color: root.page && root.page.profile_name_text !== "" ? Theme.text : Theme.text_muted
                }
                MonoText {
                    objectName: "preview_nick"
                    width: 240
                    text: root.nick_line
                    elide: Text.ElideRight
                    font.pixelSize: Theme.font_body
                }
            }
            BodyText {
                width: 240
                text: root.page && root.page.profile_about_text !== "" ? root.page.profile_about_text : "Здесь появится текст «О себе»."
                wrapMode: Text.Wrap
                font.pixelSize: Theme.font_default
                color: root.page && root.page.profile_about_text !== "" ? Theme.text_body : Theme.text_faint
            }
            Row {
                topPadding: Theme.space_075
                spacing: Theme.space_100

                Repeater {
                    model: ["Написать", "Позвонить"]
                    delegate: Rectangle {
                        required property string modelData

                        width: 116
                        height: 36
                        radius: 9
                        color: Theme.surface_raised

                        BodyText {
                            anchors.centerIn: parent
                            text: parent.modelData
                            color: Theme.text_secondary
                        }
                    }
                }
            }
            Item {
                width: 240
                height: 32

                Rectangle {
                    width: 240
                    height: 1
                    color: Theme.divider
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: Theme.space_150
                    spacing: 5

                    CaptionText {
                        text: "ID"
                    }
                    MonoText {
                        text: root.page && root.page.profile_my_id !== "" ? root.page.profile_my_id : "—"
                        color: Theme.text_body
                    }
                }
            }
        }
    }
}
