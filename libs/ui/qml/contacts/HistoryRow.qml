pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// One session of the history table: direction, peer and its ID, when and
// how long, the route and rights when their columns fit, and the actions
// (copy, call, add to contacts or the in-contacts mark, connect) when the
// peer can be reached. Each action takes the session's recorded target.
Item {
    id: root

    required property int index
    required property string peer_name
    required property string duration
    required property string peer_id
    required property string target
    required property string route
    required property string when
    required property bool can_act
    required property bool direct
    required property bool in_contacts
    required property bool incoming
    required property bool had_call
    required property bool had_clipboard
    required property bool had_files
    required property bool had_control
    required property bool had_screen
    required property bool peer_trusted
    property bool is_last: false
    property bool show_connection: true
    property bool show_rights: true
    property bool copied: false
    readonly property string direction_text: incoming ? "Входящий" : "Исходящий"
    // The device column takes what the fixed columns leave, at least 200.
    readonly property real device_width: {
        let fixed = 40 + 110 + 188 + 2 * 12;
        if (show_connection)
            fixed += 118 + 12;
        if (show_rights)
            fixed += 104 + 12;
        return Math.max(200, width - fixed);
    }
    // The first chip is the session's kind: a call, or the screen (dim for
    // a files-only session).
    readonly property bool call_session: had_call && !had_screen

    signal copy_peer_id(string target)
    signal call_peer(string target)
    signal connect_peer(string target)
    signal add_to_contacts(string target, string name)

    implicitHeight: Math.max(can_act ? 68 : 60, device_texts.implicitHeight + 24, times.implicitHeight + 24)

    Rectangle {
        anchors.fill: parent
        color: hover.containsMouse ? Theme.surface_card_hover : "transparent"
    }
    MouseArea {
        id: hover

        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
    PartLoader {
        objectName: "divider"
        active: !root.is_last
        y: root.height - 1
        width: root.width
        height: 1
        sourceComponent: Rectangle {
            color: Theme.divider_row
        }
    }

    Row {
        x: Theme.space_250
        height: root.height
        spacing: Theme.space_150

        Item {
            objectName: "device_column"
            width: root.device_width
            height: root.height

            Rectangle {
                objectName: "direction_badge"
                y: (parent.height - 36) / 2
                width: 36
                height: 36
                radius: height / 2
                color: root.incoming ? Theme.accent_wash_strong : Theme.info_wash
                Accessible.role: Accessible.Graphic
                Accessible.name: root.direction_text

                PathIcon {
                    x: Theme.space_125
                    y: Theme.space_125
                    width: 16
                    height: 16
                    stroke_width: 2.2
                    commands: root.incoming ? Icons.arrow_incoming : Icons.arrow_outgoing
                    color: root.incoming ? Theme.accent : Theme.info
                }
            }
            Column {
                id: device_texts

                x: 48
                width: parent.width - 48
                anchors.verticalCenter: parent.verticalCenter

                Row {
                    width: device_texts.width
                    spacing: Theme.space_100

                    TitleText {
                        id: name_text

                        objectName: "peer_name"
                        width: Math.min(implicitWidth, device_texts.width - (root.peer_trusted ? 100 : 0))
                        text: root.peer_name
                        elide: Text.ElideRight
                    }
                    PartLoader {
                        objectName: "trusted_badge"
                        active: root.peer_trusted
                        y: (name_text.height - 18) / 2
                        sourceComponent: TrustedBadge {
                        }
                    }
                }
                MonoText {
                    objectName: "id_line"
                    width: device_texts.width
                    text: root.peer_id !== "" ? root.direction_text + " · " + root.peer_id : root.direction_text
                    elide: Text.ElideRight
                }
            }
        }

        Column {
            id: times

            width: 110
            anchors.verticalCenter: parent.verticalCenter

            BodyText {
                width: 110
                text: root.when
                elide: Text.ElideRight
                font.pixelSize: Theme.font_default
            }
            PartLoader {
                objectName: "duration"
                active: root.duration !== ""
                visible: active
                width: 110
                sourceComponent: MonoText {
                    text: root.duration
                    elide: Text.ElideRight
                    color: Theme.text_muted
                }
            }
        }

        PartLoader {
            objectName: "connection_cell"
            active: root.show_connection
            visible: active
            width: 118
            height: root.height
            sourceComponent: Item {
                Rectangle {
                    y: (parent.height - 6) / 2
                    width: 6
                    height: 6
                    radius: height / 2
                    color: root.direct ? Theme.success : Theme.text_muted
                }
                BodyText {
                    x: Theme.space_150
                    width: 106
                    height: parent.height
                    text: root.route
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        PartLoader {
            objectName: "rights_cell"
            active: root.show_rights
            visible: active
            width: 104
            height: root.height
            sourceComponent: Item {
                Row {
                    objectName: "rights_chips"
                    y: Math.max(parent.height - 22, 0) / 2
                    spacing: Theme.space_050

                    HistoryRightChip {
                        objectName: "right_kind"
                        name: root.call_session ? "Звонок" : "Экран"
                        commands: root.call_session ? Icons.phone : Icons.screen
                        had: root.had_call || root.had_screen
                    }
                    HistoryRightChip {
                        objectName: "right_control"
                        name: "Управление"
                        commands: Icons.pointer
                        had: root.had_control
                    }
                    HistoryRightChip {
                        objectName: "right_clipboard"
                        name: "Буфер обмена"
                        commands: Icons.clipboard
                        had: root.had_clipboard
                    }
                    HistoryRightChip {
                        objectName: "right_files"
                        name: "Файлы"
                        commands: Icons.file
                        had: root.had_files
                    }
                }
            }
        }

        Row {
            objectName: "actions"
            width: 188
            height: root.height
            layoutDirection: Qt.RightToLeft
            spacing: Theme.space_050

            PartLoader {
                objectName: "connect_action"
                active: root.can_act
                y: (root.height - 44) / 2
                sourceComponent: ContactIconButton {
                    commands: Icons.arrow_right
                    icon_size: 17
                    stroke_width: 2.2
                    accented: true
                    accessible_label: "Подключиться"
                    onClicked: root.connect_peer(root.target)
                }
            }
            // The mark keeps to the top of the actions, where a 68-px row
            // has its buttons too.
            PartLoader {
                objectName: "in_contacts_mark"
                active: root.can_act && root.in_contacts
                y: Theme.space_150
                sourceComponent: Item {
                    readonly property string accessible_label: "Уже в контактах"

                    objectName: "in_contacts"
                    width: 44
                    height: 44
                    Accessible.role: Accessible.StaticText
                    Accessible.name: accessible_label

                    PathIcon {
                        x: 13
                        y: 13
                        width: 18
                        height: 18
                        commands: Icons.person_check
                        color: Theme.success_text
                    }
                }
            }
            PartLoader {
                objectName: "add_action"
                active: root.can_act && !root.in_contacts
                y: (root.height - 44) / 2
                sourceComponent: ContactIconButton {
                    commands: Icons.person_plus
                    icon_size: 18
                    accessible_label: "Добавить в контакты"
                    onClicked: root.add_to_contacts(root.target, root.peer_name)
                }
            }
            PartLoader {
                objectName: "call_action"
                active: root.can_act
                y: (root.height - 44) / 2
                sourceComponent: ContactIconButton {
                    commands: Icons.phone
                    accessible_label: "Позвонить"
                    onClicked: root.call_peer(root.target)
                }
            }
            PartLoader {
                objectName: "copy_action"
                active: root.can_act
                y: (root.height - 44) / 2
                sourceComponent: ContactIconButton {
                    commands: root.copied ? Icons.check : Icons.copy
                    accessible_label: root.copied ? "ID скопирован" : "Скопировать ID"
                    onClicked: {
                        root.copy_peer_id(root.target);
                        root.copied = true;
                    }
                }
            }
        }
    }

    Timer {
        interval: 1600
        running: root.copied
        onTriggered: root.copied = false
    }
}
