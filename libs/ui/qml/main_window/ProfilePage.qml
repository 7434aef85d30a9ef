pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The profile page (page 5): the profile editor (photo, name, nick, about,
// find-me-by-nick, save) beside its live preview, and the account section.
// The fields write the facade as typed; what follows from them (changed,
// valid, the status line, the arrangement) is the facade's. The keyboard:
// Tab and Shift+Tab walk photo, name, nick, about, switch and save in that
// order, Enter in a field saves, Escape leaves the field.
Column {
    id: root

    property MainWindowFacade main
    readonly property ProfilePageFacade page: main ? main.profile : null
    readonly property real content_width: Math.min(width, 1120)
    readonly property bool online: page !== null && page.profile_edit_enabled

    function save_if_ready() {
        if (root.page && root.page.profile_can_save)
            root.page.save_profile();
    }

    spacing: Theme.space_250
    onContent_widthChanged: if (root.page)
        root.page.profile_content_width = root.content_width
    // Unhandled by the field that had it: the typing stops, nothing is lost.
    Keys.onEscapePressed: root.forceActiveFocus()

    // The ring a button of this page draws while it has the keyboard.
    component KeyRing: FocusRing {
        x: -4
        y: -4
        width: parent.width + 8
        height: parent.height + 8
        visible: parent.activeFocus
    }

    PageHeader {
        width: root.content_width
        title: "Профиль"
        subtitle: "Как вас видят в контактах, сообщениях и звонках. Профиль видит любой, кто знает ваш ID, а по нику — если вы разрешили."
        subtitle_max_width: 680
    }

    Row {
        width: root.content_width
        spacing: Theme.space_200

        Rectangle {
            id: card

            objectName: "profile_card"
            width: root.content_width - (preview.active ? preview.width + 16 : 0)
            height: editor.implicitHeight + 48
            radius: Theme.radius_225
            color: Theme.surface
            border.width: 1
            border.color: Theme.border_subtle

            Column {
                id: editor

                x: Theme.space_300
                y: Theme.space_300
                width: card.width - 48
                spacing: Theme.space_250

                Row {
                    spacing: Theme.space_225

                    Avatar {
                        size: 80
                        has_photo: root.main !== null && root.main.profile_has_photo
                        photo: root.main ? root.main.profile_photo : undefined // qmllint disable type
                        color_seed: root.main ? root.main.profile_color_index : 0
                        initials: root.page && root.page.profile_name_text !== "" && root.main ? root.main.profile_initial : "?"
                        backdrop_color: Theme.surface
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Theme.space_100

                        Row {
                            spacing: Theme.space_100

                            OutlineButton {
                                objectName: "photo_button"
                                button_height: 40
                                enabled: root.page !== null && root.page.profile_photo_buttons_enabled
                                opacity: enabled ? 1 : 0.45
                                label: root.main && root.main.profile_has_photo ? "Сменить фото" : "Загрузить фото"
                                label_color: Theme.text
                                lead_width: 17
                                onClicked: root.page.pick_profile_photo()

                                PhotoButtonIcon {
                                }
                            }
                            PartLoader {
                                objectName: "remove_photo"
                                active: root.main !== null && root.main.profile_has_photo
                                sourceComponent: OutlineButton {
                                    objectName: "remove_photo_button"
                                    button_height: 40
                                    enabled: root.page.profile_photo_buttons_enabled
                                    opacity: enabled ? 1 : 0.45
                                    label: "Убрать"
                                    onClicked: root.page.remove_profile_photo()
                                }
                            }
                        }
                        CaptionText {
                            objectName: "photo_hint"
                            width: Math.min(implicitWidth, editor.width - 98)
                            wrapMode: Text.WordWrap
                            text: "JPG или PNG. Без фото покажем первую букву имени."
                        }
                    }
                }

                GridLayout {
                    objectName: "name_nick_grid"
                    width: editor.width
                    columns: root.page && root.page.profile_wide ? 2 : 1
                    columnSpacing: Theme.space_200
                    rowSpacing: Theme.space_250

                    Column {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 200
                        Layout.alignment: Qt.AlignTop
                        spacing: Theme.space_075

                        ProfileFieldLabel {
                            text: "Имя"
                        }
                        FormInput {
                            objectName: "name_field"
                            box_width: parent.width
                            label: "Имя"
                            placeholder: "Как к вам обращаться"
                            enabled: root.online
                            input.activeFocusOnTab: true
                            onAccepted: root.save_if_ready()
                            text: root.page ? root.page.profile_name_text : ""
                            onEdited: text => root.page.profile_name_text = text
                        }
                    }
                    Column {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 200
                        Layout.alignment: Qt.AlignTop
                        spacing: Theme.space_075

                        Item {
                            width: parent.width
                            height: nick_label.height

                            ProfileFieldLabel {
                                id: nick_label

                                text: "Ник"
                            }
                            CaptionText {
                                objectName: "nick_tag"
                                x: parent.width - width
                                text: root.page ? root.page.profile_nick_tag : ""
                                font.weight: Font.DemiBold
                                color: {
                                    if (!root.page || root.page.profile_nick_refused)
                                        return Theme.error_text;
                                    return root.page.profile_nick_state === UiStates.NickState.Fits ? Theme.success_text : Theme.text_muted;
                                }
                            }
                        }
                        FormInput {
                            id: nick_field

                            objectName: "nick_field"
                            box_width: parent.width
                            label: "Ник"
                            prefix: "@"
                            monospace: true
                            placeholder: "ivan.petrov"
                            enabled: root.online
                            input.activeFocusOnTab: true
                            onAccepted: root.save_if_ready()
                            invalid: root.page !== null && root.page.profile_nick_refused
                            text: root.page ? root.page.profile_nick_text : ""
                            onEdited: text => root.page.profile_nick_text = text
                        }
                        CaptionText {
                            width: parent.width
                            text: root.page ? root.page.profile_nick_hint : ""
                            wrapMode: Text.WordWrap
                            color: root.page && root.page.profile_nick_refused ? Theme.error_text : Theme.text_muted
                        }
                    }
                }

                Column {
                    width: editor.width
                    spacing: Theme.space_075

                    Item {
                        width: editor.width
                        height: about_label.height

                        ProfileFieldLabel {
                            id: about_label

                            text: "О себе"
                        }
                        CaptionText {
                            objectName: "about_counter"
                            x: parent.width - width
                            text: (root.page ? root.page.profile_about_count : 0) + " / 300"
                            color: root.page && root.page.profile_about_count > 300 ? Theme.error_text : Theme.text_muted
                        }
                    }
                    Rectangle {
                        width: editor.width
                        height: Math.max(88, about.contentHeight + 24)
                        radius: Theme.radius_125
                        color: Theme.surface_sunken
                        border.width: 1
                        border.color: about.activeFocus ? Theme.accent : Theme.border

                        PartLoader {
                            objectName: "about_focus_ring"
                            active: about.activeFocus
                            x: -4
                            y: -4
                            width: parent.width + 8
                            height: parent.height + 8
                            sourceComponent: FocusRing {
                            }
                        }

                        TextEdit {
                            id: about

                            objectName: "about_field"
                            x: Theme.space_175
                            y: Theme.space_150
                            width: parent.width - 28
                            height: parent.height - 24
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            font.family: Theme.family_sans
                            font.pixelSize: Theme.font_large
                            color: Theme.text
                            selectByMouse: true
                            selectionColor: Theme.selection
                            selectedTextColor: Theme.selection_text
                            // Tab moves on rather than typing a tab; Enter stays a new line.
                            activeFocusOnTab: true
                            KeyNavigation.priority: KeyNavigation.BeforeItem
                            KeyNavigation.tab: discoverable
                            KeyNavigation.backtab: nick_field.input
                            text: root.page ? root.page.profile_about_text : ""
                            onTextChanged: if (root.page && root.page.profile_about_text !== text)
                                root.page.profile_about_text = text

                            Accessible.role: Accessible.EditableText
                            Accessible.name: "О себе"
                            Accessible.multiLine: true
                        }
                        PartLoader {
                            active: about.text === ""
                            x: Theme.space_175
                            y: Theme.space_150
                            sourceComponent: BodyText {
                                text: "Пара слов о себе"
                                font.pixelSize: Theme.font_large
                                color: Theme.text_faint
                            }
                        }
                    }
                }

                Rectangle {
                    width: editor.width
                    height: Math.max(60, switch_texts.implicitHeight + 32)
                    radius: Theme.radius_150
                    color: Theme.surface_sunken
                    border.width: 1
                    border.color: Theme.border_subtle

                    Column {
                        id: switch_texts

                        x: Theme.space_200
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 32 - 48 - 20

                        BodyText {
                            text: "Находить меня по нику"
                            font.pixelSize: Theme.font_default
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        BodyText {
                            width: parent.width
                            text: root.page && root.page.profile_discoverable ? "Включено — вас найдут по нику и по ID." : "Выключено — найдут только по ID."
                            wrapMode: Text.WordWrap
                            color: Theme.text_secondary
                        }
                    }
                    TrustRightSwitchRow {
                        id: discoverable

                        objectName: "discoverable_switch"
                        accessible_name: "Находить меня по нику"
                        activeFocusOnTab: enabled
                        Keys.onSpacePressed: flip()
                        x: parent.width - 16 - 48
                        width: 48
                        height: parent.height
                        enabled: root.online
                        opacity: enabled ? 1 : 0.45
                        checked: root.page !== null && root.page.profile_discoverable
                        onToggled: value => {
                            root.page.profile_discoverable = value;
                            root.page.profile_discoverable_toggled();
                        }

                        FocusRing {
                            x: parent.width - 48 - 4
                            y: (parent.height - 28) / 2 - 4
                            width: 56
                            height: 36
                            visible: parent.activeFocus
                        }
                    }
                }

                Item {
                    width: editor.width
                    height: Math.max(44, status_text.implicitHeight)

                    BodyText {
                        id: status_text

                        objectName: "status_line"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - save.width - 16
                        text: root.page ? root.page.profile_status_line : ""
                        wrapMode: Text.WordWrap
                        color: {
                            const kind = root.page ? root.page.profile_status_kind : ProfileStatus.None;
                            if (kind === ProfileStatus.Offline || kind === ProfileStatus.Unsaved)
                                return Theme.accent_text_pale;
                            if (kind === ProfileStatus.Saved)
                                return Theme.success_text;
                            if (kind === ProfileStatus.Failed)
                                return Theme.error_text;
                            return Theme.text_muted;
                        }
                    }
                    AccentButton {
                        id: save

                        objectName: "save_button"
                        x: parent.width - width
                        y: (parent.height - 44) / 2
                        padding: Theme.space_275
                        label: root.page && root.page.profile_busy ? "Сохраняю…" : "Сохранить"
                        active: root.page !== null && root.page.profile_can_save
                        activeFocusOnTab: active
                        onClicked: root.page.save_profile()
                        Keys.onSpacePressed: root.save_if_ready()
                        Keys.onReturnPressed: root.save_if_ready()
                        Keys.onEnterPressed: root.save_if_ready()

                        KeyRing {
                        }
                    }
                }
            }
        }

        PartLoader {
            id: preview

            objectName: "profile_preview"
            active: root.page !== null && root.page.profile_preview_shown
            visible: active
            width: 280
            sourceComponent: ProfilePreview {
                page: root.page
                main: root.main
            }
        }
    }

    AccountSection {
        width: root.content_width
        main: root.main
    }
}
