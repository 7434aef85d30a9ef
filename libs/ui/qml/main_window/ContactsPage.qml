pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The contacts page (page 1): "Новый контакт", the search over the contacts
// and the service's directory, the people found ("В ZAVLINK"), the contact
// cards or the empty card, and the note on where contacts are stored.
Column {
    id: root

    property MainWindowFacade main
    readonly property ContactsPageFacade page: main ? main.contacts : null
    readonly property real content_width: Math.min(width, 960)

    spacing: Theme.space_300

    Item {
        objectName: "contacts_header"
        width: root.content_width
        height: Math.max(header.implicitHeight, 44)

        PageHeader {
            id: header

            width: parent.width - new_contact.width - 16
            title: "Контакты"
            subtitle: "Компьютеры и люди, с которыми вы на связи."
            subtitle_max_width: 0
        }

        AccentButton {
            id: new_contact

            objectName: "new_contact_button"
            x: parent.width - width
            y: Math.max(0, parent.height - 44)
            label: "Новый контакт"
            icon: Icons.plus
            onClicked: if (root.main)
                root.main.open_new_contact_dialog()
        }
    }

    SearchField {
        objectName: "contacts_search"
        width: root.content_width
        label: "Поиск по контактам"
        placeholder: "Поиск по имени, ID или @нику"
        text: root.page ? root.page.contacts_search_text : ""
        onEdited: text => {
            if (!root.page)
                return;
            root.page.contacts_search_text = text;
            root.page.people_search_changed(text);
        }
    }

    PartLoader {
        objectName: "directory_section"
        active: root.page !== null && root.page.directory_section_shown
        visible: active
        width: root.content_width
        sourceComponent: Column {
            spacing: Theme.space_150

            Row {
                height: 20
                spacing: Theme.space_100

                SectionLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "В ZAVLINK"
                }
                BodyText {
                    objectName: "directory_status"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, root.content_width - 120)
                    text: root.page.people_search_status
                    elide: Text.ElideRight
                    color: Theme.text_muted
                }
            }

            PartLoader {
                objectName: "directory_rows"
                active: root.page.people_found_count > 0
                visible: active
                width: root.content_width
                sourceComponent: Rectangle {
                    height: people.implicitHeight
                    radius: Theme.radius_200
                    color: Theme.surface_card
                    border.width: 1
                    border.color: Theme.divider
                    clip: true

                    Column {
                        id: people

                        width: parent.width
                        Repeater {
                            model: root.page.people_search_results
                            delegate: ContactPersonRow {
                                width: people.width
                                is_last: index === root.page.people_found_count - 1
                                onWrite: target => root.main.open_chat_with(target)
                                onCall: target => root.main.call_contact(target)
                                onAdd_contact: (target, name) => root.page.add_contact_from_request(target, name)
                            }
                        }
                    }
                }
            }
        }
    }

    PartLoader {
        objectName: "contact_cards"
        active: root.page !== null && root.page.contact_cards_shown
        visible: active
        width: root.content_width
        sourceComponent: Rectangle {
            height: cards.implicitHeight
            radius: Theme.radius_200
            color: Theme.surface_card
            border.width: 1
            border.color: Theme.divider
            clip: true

            Column {
                id: cards

                width: parent.width
                Repeater {
                    objectName: "contact_cards_repeater"
                    model: root.page.contacts_model
                    delegate: ContactCard {
                        width: cards.width
                        is_last: index === root.page.contacts_shown_count - 1
                        onWrite: target => root.main.open_chat_with(target)
                        onCall: target => root.main.call_contact(target)
                        onEdit: row => root.main.open_contact_card(root.page.contact_record(row))
                        onCopy_id: target => root.main.copy_text(target)
                        onConnect_to: target => root.main.connect_typed_id(target)
                    }
                }
            }
        }
    }

    PartLoader {
        objectName: "contacts_empty"
        active: root.page !== null && !root.page.contact_cards_shown
        visible: active
        width: root.content_width
        sourceComponent: ContactsEmptyState {
            contacts_count: root.page.contacts_count
            found_people_count: root.page.people_found_count
        }
    }

    DashedPanel {
        objectName: "storage_note"
        width: root.content_width
        height: Math.max(60, note_row.implicitHeight + 16)
        corner_radius: 14

        Row {
            id: note_row

            x: Theme.space_250
            y: Theme.space_100
            width: parent.width - 36
            height: parent.height - 16
            spacing: Theme.space_175

            PathIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                commands: Icons.lock
                color: Theme.text_secondary
            }
            BodyText {
                objectName: "storage_text"
                anchors.verticalCenter: parent.verticalCenter
                width: note_row.width - 34 - (sign_in.item ? sign_in.width + 14 : 0)
                text: root.page && root.page.account_signed_in ? "Контакты одни на всех ваших устройствах: они шифруются ключом из пароля, сервер их не читает." : "Контакты хранятся только на этом компьютере. Войдите в аккаунт, чтобы они были на всех ваших устройствах."
                wrapMode: Text.WordWrap
                font.pixelSize: Theme.font_default
                color: Theme.text_secondary
            }
            PartLoader {
                id: sign_in

                objectName: "sign_in_link"
                active: root.page !== null && !root.page.account_signed_in
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: BodyLabel {
                    leftPadding: Theme.space_050
                    rightPadding: Theme.space_050
                    text: "Войти в аккаунт"
                    font_weight: 600
                    onClicked: root.main.select_page(UiStates.Page.Profile)
                }
            }
        }
    }
}
