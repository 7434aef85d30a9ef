pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The conversation area while no chat is open: a tile, a title, a hint, the
// "Новый чат" button and the encryption note at the bottom.
Item {
    id: root

    // A notice of the page while no chat is open (before the server answers).
    property string notice: ""

    signal new_chat

    Column {
        x: Theme.space_300
        width: Math.max(0, root.width - 48)
        y: Math.max(0, (root.height - 28 - note.height - height) / 2)
        spacing: Theme.space_175

        Rectangle {
            x: (parent.width - 72) / 2
            width: 72
            height: 72
            radius: Theme.radius_275
            color: Theme.surface
            border.width: 1
            border.color: Theme.border_subtle

            PathIcon {
                x: 21
                y: 21
                width: 30
                height: 30
                stroke_width: 1.6
                color: Theme.accent
                commands: Icons.messages
            }
        }

        TitleText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Выберите чат или начните новый"
            elide: Text.ElideRight
            font.pixelSize: Theme.font_dialog_title
            font.weight: Font.Bold
            font.letterSpacing: -0.2

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        BodyText {
            x: (parent.width - width) / 2
            width: Math.min(380, parent.width)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Пишите людям и компьютерам из контактов — или найдите собеседника по нику и ID."
            font.pixelSize: Theme.font_large
            color: Theme.text_secondary

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            width: parent.width
            height: 50

            Rectangle {
                objectName: "new_chat_button"
                x: (parent.width - width) / 2
                y: 6
                width: Math.min(parent.width, 16 + 17 + 8 + new_label.implicitWidth + 16)
                height: 44
                radius: Theme.radius_125
                border.width: 1
                border.color: Theme.border
                color: {
                    if (new_area.pressed)
                        return Theme.surface_raised;
                    return new_area.containsMouse ? Theme.surface_hover : "transparent";
                }

                Accessible.role: Accessible.Button
                Accessible.name: "Новый чат"

                ClickArea {
                    id: new_area

                    objectName: "new_chat_area"
                    onClicked: root.new_chat()
                }

                PathIcon {
                    x: 16
                    y: 13.5
                    width: 17
                    height: 17
                    color: Theme.text
                    commands: Icons.plus
                }

                BodyText {
                    id: new_label

                    x: 41
                    height: 44
                    verticalAlignment: Text.AlignVCenter
                    text: "Новый чат"
                    font.pixelSize: Theme.font_large
                    font.weight: Font.Medium
                    color: Theme.text
                }
            }
        }
    }

    PartLoader {
        objectName: "placeholder_notice_part"
        active: root.notice !== ""
        x: Theme.space_300
        y: note.y - 16 - height
        width: Math.max(0, root.width - 48)
        sourceComponent: BodyText {
            objectName: "placeholder_notice"
            width: root.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.notice
            color: Theme.accent_text_pale

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    ChatEncryptionNote {
        id: note

        max_width: Math.min(root.width - 48, 600)
        x: (root.width - width) / 2
        y: root.height - 28 - height
    }
}
