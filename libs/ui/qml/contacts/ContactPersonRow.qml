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

    // The divider places itself along the row's bottom edge.
    PartLoader {
        objectName: "divider"
        active: !root.is_last
        sourceComponent: ContactRowDivider {
            row: root
        }
    }

    Avatar {
        x: Theme.space_250
        y: (root.height - 44) / 2
        size: 44
        objectName: "avatar"
        initials: root.initial
        has_photo: root.has_photo
        photo: root.photo
        color_seed: root.color_key
        backdrop_color: Theme.surface_card
    }

    Column {
        id: texts

        x: 78
        width: Math.max(0, actions.x - 16 - x)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.space_025

        Row {
            spacing: Theme.space_100

            TitleText {
                objectName: "name"
                width: Math.min(implicitWidth, texts.width - 60)
                text: root.name
                elide: Text.ElideRight
                font.pixelSize: Theme.font_emphasis
            }
            PartLoader {
                active: root.staff
                sourceComponent: StaffBadge {
                }
            }
        }
        MonoText {
            width: texts.width
            text: root.subtitle
            elide: Text.ElideRight
            color: Theme.text_muted
        }
        PartLoader {
            objectName: "about"
            active: root.about !== ""
            visible: active
            width: texts.width
            sourceComponent: ContactRowSubtext {
                width: texts.width
                text: root.about
                wrapMode: Text.WordWrap
            }
        }
    }

    Row {
        id: actions

        x: root.width - 20 - width
        y: (root.height - 44) / 2
        spacing: Theme.space_075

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
        VerticalSeparator {
            objectName: "separator_line"
            height: 44
        }
        PartLoader {
            objectName: "add_button"
            active: !root.in_contacts
            sourceComponent: Rectangle {
                id: add

                width: add_row.implicitWidth
                height: 44
                radius: Theme.radius_125
                border.width: 1
                border.color: Theme.border
                color: {
                    if (add_area.pressed)
                        return Theme.surface_raised;
                    return add_area.containsMouse ? Theme.surface_hover : "transparent";
                }
                Accessible.role: Accessible.Button
                Accessible.name: "В контакты"
                Accessible.onPressAction: root.add_contact(root.target, root.name)

                ClickArea {
                    id: add_area

                    objectName: "area"
                    onClicked: root.add_contact(root.target, root.name)
                }
                Row {
                    id: add_row

                    leftPadding: Theme.space_200
                    rightPadding: Theme.space_200
                    spacing: Theme.space_100

                    ContactRowBadge {
                        objectName: "add_icon"
                        commands: Icons.person_plus
                        color: Theme.text
                    }
                    BodyText {
                        height: 44
                        text: "В контакты"
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: Theme.font_large
                        font.weight: Font.Medium
                        color: Theme.text
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
        PartLoader {
            objectName: "in_contacts_mark"
            active: root.in_contacts
            sourceComponent: Row {
                height: 44
                leftPadding: Theme.space_150
                rightPadding: Theme.space_150
                spacing: Theme.space_075

                PathIcon {
                    y: 13
                    width: 18
                    height: 18
                    commands: Icons.person_check
                    color: Theme.success_text
                }
                BodyText {
                    height: 44
                    text: "В контактах"
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.font_default
                    color: Theme.success_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
