import QtQuick
import Zavlink.Ui

// The update dialog: offers a new version and follows its download and
// installation. It holds nothing of its own: every value is the update
// facade's, and its two buttons raise the facade's two actions. A click
// outside the card does nothing. After a new version that did not start it
// says so, and its one button closes it.
ModalDialogFrame {
    id: root

    property MainWindowFacade main
    readonly property UpdateDialogFacade update: main ? main.update_dialog : null
    readonly property int state_value: update ? update.update_state : UiStates.UpdateState.None
    readonly property bool offered: state_value === UiStates.UpdateState.Available
    readonly property bool failed: state_value === UiStates.UpdateState.Failed
    readonly property bool installing: state_value === UiStates.UpdateState.Installing
    readonly property bool kept_previous: state_value === UiStates.UpdateState.KeptPrevious
    readonly property bool shows_error: failed || kept_previous
    readonly property bool shows_progress: state_value === UiStates.UpdateState.Downloading || shows_error || installing
    readonly property bool warns_of_session: offered && update !== null && update.update_session_active
    readonly property bool can_start: offered || shows_error
    readonly property string start_label: {
        if (kept_previous)
            return "Закрыть";
        if (failed)
            return "Повторить";
        if (state_value === UiStates.UpdateState.Downloading)
            return "Скачиваю…";
        return installing ? "Устанавливаю…" : "Обновить";
    }

    panel_width: 460
    panel_height: content.implicitHeight
    // Escape is "Позже".
    onClose_requested: if (root.update && !root.installing)
        root.update.postpone_update()

    Column {
        id: content

        objectName: "update_content"
        x: Theme.space_300
        width: 412
        topPadding: Theme.space_300
        bottomPadding: Theme.space_300
        spacing: Theme.space_150

        Row {
            width: 412
            spacing: Theme.space_150

            BrandMark {
                size: 36
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: 412 - 36 - 12
                spacing: Theme.space_025

                TitleText {
                    objectName: "update_title"
                    text: root.kept_previous ? "Обновление не удалось" : "Доступна новая версия"
                    font.pixelSize: Theme.font_dialog_title
                    font.weight: Font.Bold

                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                BodyText {
                    objectName: "version_line"
                    width: parent.width
                    elide: Text.ElideRight
                    text: "Zavlink " + (root.update ? root.update.update_version : "") + " · сейчас " + (root.main ? root.main.settings.app_version : "")
                    color: Theme.text_secondary

                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        BodyText {
            objectName: "notes_part"
            visible: !root.kept_previous && root.update !== null && root.update.update_notes !== ""
            width: 412
            text: root.update ? root.update.update_notes : ""
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.font_default

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        BodyText {
            objectName: "session_warning_part"
            visible: root.warns_of_session
            width: 412
            text: "Сейчас идёт сеанс — при обновлении он будет разорван."
            wrapMode: Text.WordWrap
            color: Theme.accent_text_pale

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Column {
            objectName: "progress_part"
            visible: root.shows_progress
            width: 412
            spacing: Theme.space_100

            BodyText {
                objectName: "status_line"
                width: 412
                text: root.update ? root.update.update_status_text : ""
                wrapMode: Text.WordWrap
                color: root.shows_error ? Theme.error_text : Theme.text_secondary

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            UpdateProgressBar {
                objectName: "progress_bar"
                visible: !root.shows_error
                width: 412
                progress: root.update ? root.update.update_progress : 0
            }
        }

        CaptionText {
            objectName: "explanation"
            width: 412
            text: root.kept_previous ? "Работает прежняя версия. Проверить, нет ли новее, можно в «Настройки» → «Проверить обновления»." : "Если отложить, обновиться можно в любой момент: «Настройки» → «Обновить»."
            wrapMode: Text.WordWrap

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            width: 412
            height: 6 + 44

            Row {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: Theme.space_100

                UpdateActionButton {
                    objectName: "later_button"
                    visible: !root.kept_previous
                    text: "Позже"
                    enabled: !root.installing
                    onClicked: root.update.postpone_update()
                }

                UpdateActionButton {
                    objectName: "start_button"
                    primary: true
                    text: root.start_label
                    enabled: root.can_start
                    onClicked: root.update.start_update()
                }
            }
        }
    }
}
