import QtQuick
import Zavlink.Ui

// The page entries of the main window's navigation (one instance per column
// that shows them); their icons are the shared ones.
QtObject {
    // The six page entries above the gap, in order ("Настройки" stands apart).
    readonly property var entries: [{
            "icon": Icons.connect,
            "page": UiStates.Page.Home,
            "name": "connect_entry",
            "label": "Подключение"
        }, {
            "icon": Icons.messages,
            "page": UiStates.Page.Messenger,
            "name": "messages_entry",
            "label": "Сообщения"
        }, {
            "icon": Icons.contacts,
            "page": UiStates.Page.Contacts,
            "name": "contacts_entry",
            "label": "Контакты"
        }, {
            "icon": Icons.history,
            "page": UiStates.Page.History,
            "name": "history_entry",
            "label": "История сессий"
        }, {
            "icon": Icons.files,
            "page": UiStates.Page.Files,
            "name": "files_entry",
            "label": "Передача файлов"
        }, {
            "icon": Icons.trusted,
            "page": UiStates.Page.Trusted,
            "name": "trusted_entry",
            "label": "Доверенные"
        }]
}
