pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The open conversation's 76-px header: avatar, title with the staff chip,
// presence and subtitle, and the actions the chat allows.
Item {
    id: root

    required property MessengerPageFacade page

    height: 76

    Avatar {
        x: Theme.space_300
        y: Theme.space_200
        size: 44
        photo: root.page.chat_peer_avatar // qmllint disable type
        has_photo: root.page.chat_has_avatar
        initials: root.page.chat_initials
        is_group: root.page.chat_is_group
        color_seed: root.page.chat_avatar_hue
        show_online: root.page.chat_peer_online
    }

    Column {
        x: 80
        width: Math.max(0, actions.x - 80 - 12)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.space_025

        Row {
            width: parent.width
            spacing: Theme.space_100

            TitleText {
                id: title

                objectName: "chat_title"
                width: Math.min(implicitWidth, parent.width - (root.page.chat_peer_is_staff ? 150 : 0))
                text: root.page.chat_title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.font_emphasis

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            PartLoader {
                objectName: "staff_part"
                active: root.page.chat_peer_is_staff
                visible: active
                height: title.height
                sourceComponent: StaffBadge {
                    height: title.height
                }
            }
        }

        Row {
            id: second_line

            // A subtitle that ends in the peer's ID keeps the ID whole: what
            // gives way is the nick before it, cut from the left.
            readonly property bool ends_in_id: !root.page.chat_is_group && /\d$/.test(root.page.chat_subtitle)
            // The least the subtitle keeps: the ID (with the mark of a cut
            // nick), or the whole text when it is shorter.
            readonly property real subtitle_keeps: Math.min(subtitle.implicitWidth, ends_in_id ? id_metrics.advanceWidth + ellipsis_metrics.advanceWidth + 2 : subtitle.implicitWidth)
            // The presence part's text, separator and gaps, the padlock and its gap.
            readonly property real room: Math.max(0, width - 12 - spacing)
            // The presence reads whole beside the ID; only a long "был(а) …"
            // with no room left is cut, never the ID.
            readonly property real presence_room: Math.max(0, room - 2 * spacing - dot_metrics.advanceWidth - subtitle_keeps)

            width: parent.width
            spacing: Theme.space_075

            TextMetrics {
                id: id_metrics

                text: "000 000 000"
                font: subtitle.font
            }
            TextMetrics {
                id: ellipsis_metrics

                text: "…"
                font: subtitle.font
            }
            TextMetrics {
                id: dot_metrics

                text: "·"
                font.family: Theme.family_sans
                font.pixelSize: Theme.font_body
            }

            PartLoader {
                objectName: "presence_part"
                active: root.page.chat_status_text !== ""
                visible: active
                sourceComponent: Row {
                    spacing: Theme.space_075

                    BodyText {
                        objectName: "presence_text"
                        width: Math.min(implicitWidth, second_line.presence_room)
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: root.page.chat_status_text
                        color: root.page.chat_peer_online ? Theme.success_text : Theme.text_secondary

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    BodyText {
                        objectName: "presence_dot"
                        text: "·"
                        color: Theme.text_disabled
                    }
                }
            }

            // The conversation is end-to-end encrypted: the padlock says so before the subtitle.
            PathIcon {
                objectName: "subtitle_lock"
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                stroke_width: 2
                color: Theme.success_text_pale
                commands: Icons.lock
            }

            BodyText {
                id: subtitle

                objectName: "chat_subtitle"
                width: Math.max(0, parent.width - x)
                text: root.page.chat_subtitle
                elide: second_line.ends_in_id ? Text.ElideLeft : Text.ElideRight
                maximumLineCount: 1
                font.family: root.page.chat_is_group ? Theme.family_sans : Theme.family_mono
                color: Theme.text_secondary

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Row {
        id: actions

        objectName: "chat_actions"
        x: root.width - 20 - width
        spacing: Theme.space_050

        PartLoader {
            objectName: "call_action"
            active: !root.page.chat_is_group
            visible: active
            sourceComponent: ChatHeaderButton {
                label: "Позвонить"
                icon: Icons.phone
                onClicked: root.page.call_chat_peer()
            }
        }

        PartLoader {
            objectName: "connect_action"
            active: !root.page.chat_is_group
            visible: active
            sourceComponent: ChatHeaderButton {
                label: "Подключиться"
                icon: Icons.connect
                onClicked: root.page.connect_to_chat_peer()
            }
        }

        PartLoader {
            objectName: "members_action"
            active: root.page.chat_is_group && root.page.chat_is_own_group && !root.page.chat_left
            visible: active
            sourceComponent: ChatHeaderButton {
                label: "Участники"
                icon: Icons.contacts
                onClicked: root.page.show_group_members()
            }
        }

        PartLoader {
            objectName: "leave_action"
            active: root.page.chat_is_group && !root.page.chat_left
            visible: active
            sourceComponent: ChatHeaderButton {
                id: leave_button

                label: "Выйти из группы"
                icon: Icons.sign_out
                icon_size: 18
                icon_inset: 13
                onClicked: leave_menu.ask(leave_button.by_keys ? leave_button : null)
            }
        }

        PartLoader {
            objectName: "report_action"
            active: !root.page.chat_is_group && !root.page.chat_is_request
            visible: active
            sourceComponent: ChatHeaderButton {
                label: "Пожаловаться"
                icon: Icons.chat_report
                icon_size: 18
                icon_inset: 13
                onClicked: root.page.report_chat_peer()
            }
        }

        PartLoader {
            objectName: "block_action"
            active: !root.page.chat_is_group && !root.page.chat_is_request
            visible: active
            sourceComponent: ChatHeaderButton {
                label: "Заблокировать"
                icon: Icons.chat_block
                icon_size: 18
                icon_inset: 13
                onClicked: root.page.block_chat_peer()
            }
        }

        PartLoader {
            objectName: "delete_action"
            active: root.page.chat_left || !root.page.chat_is_group
            visible: active
            sourceComponent: ChatHeaderButton {
                label: "Удалить чат"
                icon: Icons.trash
                icon_size: 18
                icon_inset: 13
                icon_color: Theme.error_text
                onClicked: root.page.delete_chat()
            }
        }
    }

    LeaveGroupMenu {
        id: leave_menu

        objectName: "leave_menu"
        x: root.width - 20 - width
        y: 64
        group_title: root.page.chat_title
        onLeave_chosen: root.page.leave_group()
    }
}
