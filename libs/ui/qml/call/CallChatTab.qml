pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The folded chat: a narrow strip with the show-chat button (and its unread
// badge), the send-file button and the words ЧАТ СКРЫТ turned on their side.
Rectangle {
    id: root

    signal attach_files

    width: 64
    color: Theme.call_surface_panel

    Rectangle {
        width: 1
        height: root.height
        color: Theme.call_rule
    }

    Column {
        y: Theme.space_175
        width: root.width
        spacing: Theme.space_100

        Item {
            width: root.width
            height: 44
            Rectangle {
                objectName: "show_button"
                x: Math.max(root.width - 44, 0) / 2
                width: 44
                height: 44
                radius: Theme.radius_150
                border.width: 1
                border.color: Theme.call_border
                color: show_area.containsMouse ? Theme.call_tile_hover : Theme.call_tile
                Accessible.role: Accessible.Button
                Accessible.name: "Показать чат"
                ClickArea {
                    id: show_area
                    objectName: "show_area"
                    onClicked: {
                        UiState.chat_panel_open = true;
                        UiState.chat_panel_toggled(true);
                    }
                }
                PathIcon {
                    x: 12
                    y: 12
                    width: 19
                    height: 19
                    stroke_width: 2
                    color: Theme.call_text_body
                    commands: Icons.call_chat
                }
                PartLoader {
                    objectName: "badge_part"
                    active: UiState.unread_chat_count > 0
                    visible: active
                    x: 31
                    y: -5
                    sourceComponent: CallCountBadge {
                        count: UiState.unread_chat_count
                    }
                }
            }
        }
        Item {
            width: root.width
            height: 44
            Rectangle {
                objectName: "file_button"
                x: Math.max(root.width - 44, 0) / 2
                width: 44
                height: 44
                radius: Theme.radius_150
                opacity: UiState.call_files_available ? 1.0 : 0.4
                color: file_area.containsMouse ? Theme.call_surface_hover : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: "Отправить файл"
                ClickArea {
                    id: file_area
                    objectName: "file_area"
                    enabled: UiState.call_files_available
                    onClicked: root.attach_files()
                }
                PathIcon {
                    x: 12
                    y: 12
                    width: 19
                    height: 19
                    stroke_width: 2
                    color: Theme.call_text_label
                    commands: Icons.call_clip
                }
            }
        }
        Item {
            objectName: "folded_label"
            width: root.width
            height: folded_text.implicitWidth + Theme.space_125

            CaptionText {
                id: folded_text
                objectName: "folded_text"
                // A quarter turn, read from the bottom up like a side tab's
                // label: a column of single letters reads as none.
                x: (parent.width - width) / 2
                y: Theme.space_125 + (implicitWidth - height) / 2
                rotation: -90
                text: "ЧАТ СКРЫТ"
                font.pixelSize: Theme.font_caption
                font.weight: Font.DemiBold
                font.letterSpacing: 1
                color: Theme.call_text_faint
                Accessible.role: Accessible.StaticText
                Accessible.name: "Чат скрыт"
            }
        }
    }
}
