pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The settings page (page 4): network and access, who sees me online, the
// program's behaviour and the call overlay, the call-screen captions, and
// the about card with the update line. A switch writes its property, then
// raises its action.
Column {
    id: root

    property MainWindowFacade main
    readonly property SettingsPageFacade settings: root.main.settings
    readonly property UpdateDialogFacade update: root.main.update_dialog

    spacing: Theme.space_300

    PageHeader {
        width: root.width
        title: "Настройки"
        subtitle: "Как этот компьютер находят другие и как ведёт себя программа."
        subtitle_max_width: 0
    }

    // ---- Network and access ----
    SettingsSection {
        width: root.width
        title: "СЕТЬ И ДОСТУП"

        SettingsSwitchRow {
            objectName: "lan_switch"
            width: parent.width
            title: "Видно в локальной сети"
            hint: "Компьютеры в вашей сети найдут этот по ID — без сервера и интернета."
            // A flip writes `checked` itself; a Binding (not a plain one) lets the
            // facade's value, which a controller may put back, reach each switch after it.
            Binding on checked  {
                value: root.settings.lan_discovery_enabled
            }
            onToggled: value => {
                root.settings.lan_discovery_enabled = value;
                root.settings.network_setting_toggled();
            }
        }

        SettingsSwitchRow {
            objectName: "ip_switch"
            width: parent.width
            divider_above: true
            title: "Принимать подключения по IP"
            hint: "Порт 7844, UDP и TCP. Через интернет нужен белый адрес или проброс порта."
            Binding on checked  {
                value: root.settings.ip_access_enabled
            }
            onToggled: value => {
                root.settings.ip_access_enabled = value;
                root.settings.network_setting_toggled();
            }
        }

        notes: PartLoader {
            objectName: "restart_notice_part"
            active: root.settings.network_restart_needed
            // A part that went keeps its last size: out of the column it takes no room
            // (the overlay's parts below too).
            visible: active
            width: parent.width
            sourceComponent: BodyText {
                text: "Изменения вступят в силу после перезапуска программы."
                wrapMode: Text.Wrap
                color: Theme.accent_text
            }
        }
    }

    // ---- Program ----
    PartLoader {
        objectName: "program_section_part"
        active: root.settings.app_sections_visible
        width: root.width
        sourceComponent: SettingsSection {
            title: "ПРОГРАММА"

            SettingsSwitchRow {
                objectName: "launch_at_login_switch"
                width: parent.width
                visible: root.settings.launch_at_login_row_visible
                title: root.settings.launch_at_login_title
                hint: root.settings.launch_at_login_description
                Binding on checked  {
                    value: root.settings.launch_at_login
                }
                onToggled: value => {
                    root.settings.launch_at_login = value;
                    root.settings.app_setting_toggled();
                }
            }

            SettingsSwitchRow {
                objectName: "hide_on_close_switch"
                width: parent.width
                divider_above: root.settings.launch_at_login_row_visible
                title: root.settings.hide_on_close_title
                hint: root.settings.hide_on_close_description
                Binding on checked  {
                    value: root.settings.hide_on_close
                }
                onToggled: value => {
                    root.settings.hide_on_close = value;
                    root.settings.app_setting_toggled();
                }
            }
        }
    }

    // ---- Privacy ----
    SettingsSection {
        width: root.width
        title: "КОНФИДЕНЦИАЛЬНОСТЬ"
        card_padding: Theme.space_250

        TitleText {
            width: parent.width
            text: "Кто видит, что я в сети и когда был(а)"
            wrapMode: Text.Wrap
        }

        BodyText {
            width: parent.width
            topPadding: Theme.space_050
            bottomPadding: Theme.space_175
            text: "Зелёная точка на аватарке и «был(а) 5 мин назад» в контактах, сообщениях и звонках."
            wrapMode: Text.Wrap
            font.pixelSize: Theme.font_default
            color: Theme.text_secondary
        }

        Row {
            id: presence_row

            objectName: "presence_choices"
            width: parent.width
            spacing: Theme.space_100

            Repeater {
                model: ["Все", "Мои контакты", "Никто"]

                SettingsChoiceButton {
                    required property int index
                    required property string modelData

                    objectName: "presence_" + index
                    width: (presence_row.width - 2 * presence_row.spacing) / 3
                    text: modelData
                    chosen: root.settings.presence_visibility === index
                    onClicked: {
                        if (index === 1)
                            root.settings.choose_presence_contacts();
                        else if (index === 2)
                            root.settings.choose_presence_nobody();
                        else
                            root.settings.choose_presence_everyone();
                    }
                }
            }
        }

        SettingsHint {
            objectName: "presence_explanation"
            width: parent.width
            topPadding: Theme.space_150
            text: root.settings.presence_visibility === UiStates.PresenceVisibility.Contacts ? "Видят только люди из ваших контактов — и вы видите только их. Пока выбрано это, список ID ваших контактов хранится на сервере." : root.settings.presence_visibility === UiStates.PresenceVisibility.Nobody ? "Другие видят только «был(а) недавно», «на этой неделе» или «давно». И вы так же не увидите точное время у других. Точное время на сервере не хранится." : "Видят все, кто знает ваш ID или ник. Кто скрыл своё время от вас, того и вы видите только приблизительно."
        }

        CaptionText {
            width: parent.width
            topPadding: Theme.space_100
            text: "Тот, кто подключается к вам по ID, всё равно узнаёт, включён ли компьютер, — иначе подключиться нельзя."
            wrapMode: Text.Wrap
            color: Theme.text_disabled
        }
    }

    // ---- Call screen ----
    SettingsSection {
        width: root.width
        title: "ЭКРАН ЗВОНКА"

        SettingsSwitchRow {
            objectName: "call_labels_switch"
            width: parent.width
            title: "Подписи под кнопками звонка"
            hint: "«Микрофон», «Экран», «Чат»… под значками внизу экрана звонка. Без подписей кнопки компактнее, а подсказка появляется при наведении."
            Binding on checked  {
                value: UiState.call_button_labels
            }
            onToggled: value => {
                UiState.call_button_labels = value;
                root.settings.call_labels_toggled();
            }
        }
    }

    // ---- Call overlay ----
    PartLoader {
        objectName: "overlay_section_part"
        active: root.settings.app_sections_visible
        width: root.width
        sourceComponent: SettingsSection {
            title: "ОВЕРЛЕЙ ЗВОНКА"

            SettingsSwitchRow {
                objectName: "overlay_switch"
                width: parent.width
                title: "Показывать оверлей"
                hint: "Когда окна программы не на виду — поверх всех окон видно, кто в звонке, говорящий подсвечен. Щелчки проходят сквозь него, собеседники его не видят."
                Binding on checked  {
                    value: root.settings.call_overlay_enabled
                }
                onToggled: value => {
                    root.settings.call_overlay_enabled = value;
                    root.settings.app_setting_toggled();
                }
            }

            PartLoader {
                objectName: "overlay_always_part"
                active: root.settings.call_overlay_enabled
                visible: active
                width: parent.width
                sourceComponent: SettingsSwitchRow {
                    divider_above: true
                    title: "И поверх окон программы"
                    hint: "Оверлей виден всё время, пока идёт звонок, даже когда окно программы открыто."
                    Binding on checked  {
                        value: root.settings.overlay_always
                    }
                    onToggled: value => {
                        root.settings.overlay_always = value;
                        root.settings.overlay_setting_changed();
                    }
                }
            }

            PartLoader {
                objectName: "overlay_placement_part"
                active: root.settings.call_overlay_enabled
                visible: active
                width: parent.width
                sourceComponent: OverlayPlacement {
                    settings: root.settings
                }
            }
        }
    }

    // ---- About ----
    SettingsSection {
        width: root.width
        title: "О ПРОГРАММЕ"
        card_padding: Theme.space_250

        Row {
            spacing: Theme.space_175

            BrandMark {
                size: 48
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.space_050

                Row {
                    TitleText {
                        text: "Zavlink"
                        font.pixelSize: Theme.font_emphasis
                    }

                    BodyText {
                        objectName: "app_version"
                        text: " · " + root.settings.app_version
                        font.pixelSize: Theme.font_emphasis
                        font.weight: Font.Medium
                        color: Theme.text_secondary
                    }
                }

                Row {
                    BodyText {
                        text: "Сервер "
                        color: Theme.text_secondary
                    }

                    MonoText {
                        text: root.settings.server_host
                        font.pixelSize: Theme.font_body
                        color: Theme.text_body
                    }
                }
            }
        }

        Flow {
            width: parent.width
            topPadding: Theme.space_200
            bottomPadding: Theme.space_200
            spacing: Theme.space_100

            Repeater {
                model: ["Сквозное шифрование каждой сессии", "Каждое подключение — с вашего согласия", "Без рекламы", "Регистрация не обязательна"]

                TextChip {
                    required property string modelData

                    text: modelData
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.divider
        }

        BodyText {
            objectName: "update_line"
            width: parent.width
            topPadding: Theme.space_175
            text: root.update.update_status_text !== "" ? root.update.update_status_text : "Обновления проверяются сами, когда компьютер в сети."
            wrapMode: Text.Wrap
            color: root.update.update_state === UiStates.UpdateState.Failed || root.update.update_state === UiStates.UpdateState.KeptPrevious ? Theme.error_text : root.update.update_state === UiStates.UpdateState.Available ? Theme.accent_text : Theme.text_muted
        }

        // The one update control the state calls for: check, update,
        // retry, or the progress of a running update.
        Item {
            width: parent.width
            height: Theme.space_150
        }

        UpdateActionButton {
            objectName: "update_check_button"
            visible: root.settings.update_check_enabled && (root.update.update_state === UiStates.UpdateState.None || root.update.update_state === UiStates.UpdateState.Checking || root.update.update_state === UiStates.UpdateState.UpToDate || root.update.update_state === UiStates.UpdateState.KeptPrevious)
            enabled: root.update.update_state !== UiStates.UpdateState.Checking
            font_size: Theme.font_default
            text: enabled ? "Проверить обновления" : "Проверяю…"
            onClicked: root.settings.check_updates()
        }

        UpdateActionButton {
            objectName: "update_start_button"
            visible: root.update.update_state === UiStates.UpdateState.Available
            primary: true
            font_size: Theme.font_default
            text: "Обновить до " + root.update.update_version
            onClicked: root.update.start_update()
        }

        UpdateActionButton {
            objectName: "update_retry_button"
            visible: root.update.update_state === UiStates.UpdateState.Failed
            font_size: Theme.font_default
            text: "Повторить"
            onClicked: root.update.start_update()
        }

        UpdateProgressBar {
            objectName: "update_progress_bar"
            visible: root.update.update_state === UiStates.UpdateState.Downloading || root.update.update_state === UiStates.UpdateState.Installing
            width: parent.width
            progress: root.update.update_progress
        }
    }
}
