pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// One saved contact on the contacts page: avatar, name and presence, the
// copyable address with the nick or the trusted badge after it, and the
// actions write, call, edit and connect. The card acts through its signals
// with the contact's saved target; a copy shows "Скопировано" for 1.6 s
// from the first click (a second click copies again without restarting).
Item {
    id: root

    // The model row's roles.
    required property int index
    required property string avatar_letter
    required property string name
    required property string nick
    required property string presence
    required property string target_display
    required property string target
    required property int avatar_hue
    required property bool target_is_id
    required property bool has_photo
    required property var photo
    required property bool online
    required property bool avatar_check
    required property bool trusted
    property bool is_last: false
    property bool copied: false
    // A contact that nothing names has its address for a name. An ID is
    // then the person's name, and the chip below keeps only its copy mark;
    // another address stays on the chip and the name line says "Без имени".
    readonly property bool unnamed: root.name === root.target_display
    readonly property bool id_is_name: root.unnamed && root.target_is_id
    readonly property bool named: !root.unnamed || root.id_is_name
    readonly property bool hovered: hover_area.containsMouse
    readonly property color card_colour: hovered ? Theme.surface_card_hover : Theme.surface_card

    signal write(string target)
    signal call(string target)
    signal edit(int row)
    signal copy_id(string target)
    signal connect_to(string target)

    implicitHeight: Math.max(77, 32 + Math.max(44, texts.implicitHeight))

    Rectangle {
        objectName: "card_background"
        anchors.fill: parent
        color: root.hovered ? Theme.surface_card_hover : "transparent"
    }

    MouseArea {
        id: hover_area

        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    PartLoader {
        objectName: "separator"
        active: !root.is_last
        y: root.height - 1
        width: root.width
        height: 1
        sourceComponent: Rectangle {
            color: Theme.divider
        }
    }

    Avatar {
        objectName: "avatar"
        x: Theme.space_250
        y: (root.height - 44) / 2
        size: 44
        initials: root.avatar_letter
        has_photo: root.has_photo
        photo: root.photo
        color_seed: root.avatar_hue
        show_online: root.online
        verified: root.avatar_check
        backdrop_color: root.card_colour
    }

    Column {
        id: texts

        x: 20 + 44 + 14
        width: Math.max(0, actions.x - 16 - x)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.space_025

        Row {
            width: texts.width
            spacing: Theme.space_125

            TitleText {
                id: name_text

                objectName: "name"
                width: Math.min(implicitWidth, texts.width)
                text: root.named ? root.name : "Без имени"
                elide: Text.ElideRight
                font.pixelSize: Theme.font_emphasis
                color: root.named ? Theme.text : Theme.text_muted
                Accessible.name: text
            }

            PartLoader {
                objectName: "presence"
                active: root.presence !== ""
                width: Math.max(0, texts.width - name_text.width - 10)
                height: name_text.height
                sourceComponent: BodyText {
                    text: root.presence
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    color: root.online ? Theme.success_text : Theme.text_muted
                    Accessible.name: text
                }
            }
        }

        Item {
            width: texts.width
            height: 26

            CopyIdChip {
                id: chip

                objectName: "chip"
                x: -8
                id_text: root.target_display
                shows_text: !root.id_is_name
                copied: root.copied
                onCopy: {
                    root.copy_id(root.target);
                    root.copied = true;
                }
            }

            Row {
                x: Math.max(0, chip.width - 8) + 8
                height: 26
                spacing: Theme.space_100

                PartLoader {
                    objectName: "copied_mark"
                    active: root.copied
                    height: 26
                    sourceComponent: CaptionText {
                        height: 26
                        text: "Скопировано"
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.success
                        Accessible.name: text
                    }
                }

                PartLoader {
                    objectName: "nick"
                    active: !root.copied && root.nick !== "" && root.nick !== root.target_display
                    height: 26
                    sourceComponent: MonoText {
                        height: 26
                        text: root.nick
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.text_muted
                        Accessible.name: text
                    }
                }

                PartLoader {
                    objectName: "trusted_badge"
                    active: !root.copied && root.trusted
                    y: Theme.space_050
                    sourceComponent: TrustedBadge {
                    }
                }
            }
        }
    }

    Timer {
        objectName: "copied_timer"
        interval: 1600
        running: root.copied
        onTriggered: root.copied = false
    }

    Row {
        id: actions

        x: root.width - 20 - width
        y: (root.height - 44) / 2
        spacing: Theme.space_075

        ContactIconButton {
            objectName: "write_button"
            enabled: root.target_is_id
            commands: Icons.messages
            accessible_label: root.target_is_id ? "Написать" : "Написать можно только по ID"
            onClicked: root.write(root.target)
        }
        ContactIconButton {
            objectName: "call_button"
            commands: Icons.phone
            accessible_label: "Позвонить"
            onClicked: root.call(root.target)
        }
        ContactIconButton {
            objectName: "edit_button"
            commands: Icons.edit
            icon_size: 18
            accessible_label: "Изменить"
            onClicked: root.edit(root.index)
        }
        VerticalSeparator {
            objectName: "separator_line"
            height: 44
        }
        AccentButton {
            objectName: "connect_button"
            label: "Подключиться"
            icon: Icons.arrow_right
            icon_after: true
            icon_size: 16
            onClicked: root.connect_to(root.target)
        }
    }
}
