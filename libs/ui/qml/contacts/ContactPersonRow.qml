pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// One person the directory search found: avatar, name (with the staff chip),
// the monospace second line and the "about" line, write and call, and at
// the right "В контакты" or the green "В контактах" mark.
Item {
    id: root

    required property int index
    required property bool has_photo
    required property var photo
    required property int color_key
    required property bool in_contacts
    required property bool staff
    required property string about
    required property string target
    required property string initial
    required property string subtitle
    required property string name
    property bool is_last: false

    signal write(string target)
    signal call(string target)
    signal add_contact(string target, string name)

    implicitHeight: Math.max(72, texts.implicitHeight + 28)

    PartLoader {
        objectName: "divider"
        active: !root.is_last
        y: root.height - 1
        width: root.width
        height: 1
        sourceComponent: Rectangle {
            color: Theme.divider
        }
    }

    Avatar {
        x: 20
        y: (root.height - 44) / 2
        size: 44
        objectName: "avatar"
        initials: root.initial
        has_photo: root.has_photo
        photo: root.photo
        color_seed: root.color_key
        backdrop_color: Theme.card_background
    }

    Column {
        id: texts

        x: 78
        width: Math.max(0, actions.x - 16 - x)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Row {
            spacing: 8

            Text {
                objectName: "name"
                width: Math.min(implicitWidth, texts.width - 60)
                text: root.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.family_sans
                font.pixelSize: Theme.font_emphasis
                font.weight: Font.DemiBold
                color: Theme.text
            }
            PartLoader {
                active: root.staff
                sourceComponent: StaffBadge {
                }
            }
        }
        Text {
            width: texts.width
            text: root.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.family_mono
            font.pixelSize: Theme.font_small
            color: Theme.text_muted
        }
        PartLoader {
            active: root.about !== ""
            width: texts.width
            sourceComponent: Text {
                text: root.about
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.family_sans
                font.pixelSize: Theme.font_body
                color: Theme.text_secondary
            }
        }
    }

    Row {
        id: actions

        x: root.width - 20 - width
        y: (root.height - 44) / 2
        spacing: 6

        ContactIconButton {
            objectName: "write_button"
            commands: Icons.messages
            accessible_label: "Написать"
            onClicked: root.write(root.target)
        }
        ContactIconButton {
            objectName: "call_button"
            commands: Icons.phone
            accessible_label: "Позвонить"
            onClicked: root.call(root.target)
        }
        Item {
            width: 13
            height: 44

            Rectangle {
                x: 6
                y: 10
                width: 1
                height: 24
                color: Theme.border
            }
        }
        PartLoader {
            objectName: "add_button"
            active: !root.in_contacts
            sourceComponent: AccentButton {
                label: "В контакты"
                icon: Icons.plus
                icon_size: 17
                padding: 14
                onClicked: root.add_contact(root.target, root.name)
            }
        }
        PartLoader {
            objectName: "in_contacts_mark"
            active: root.in_contacts
            sourceComponent: Row {
                height: 44
                spacing: 6

                PathIcon {
                    y: 13.5
                    width: 17
                    height: 17
                    commands: Icons.check
                    color: Theme.success_text
                }
                Text {
                    height: 44
                    text: "В контактах"
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    font.family: Theme.family_sans
                    font.pixelSize: Theme.font_default
                    font.weight: Font.DemiBold
                    color: Theme.success_text
                }
            }
        }
    }
}
