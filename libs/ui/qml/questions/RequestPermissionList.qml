pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui
import QtQuick.Layouts

// What the request window grants: screen view (never a choice), mouse and
// keyboard, clipboard, file transfer, and the trust option while offered.
// Which rows can change and their notes follow the kind of request.
ColumnLayout {
    id: root

    required property RequestWindowFacade facade
    readonly property bool full: facade.is_connection_request
    readonly property bool files_only: facade.is_file_request

    spacing: 0

    BodyText {
        objectName: "permissions_header"
        Layout.fillWidth: true
        text: "Что разрешить"
        font.weight: Font.Medium
        color: Theme.text_secondary

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    RequestToggleRow {
        objectName: "row_screen"
        Layout.fillWidth: true
        title: "Просмотр экрана"
        checked: !root.files_only
        enabled: false
        note: root.files_only ? "Не передаётся: собеседник просит только файлы" : "Всегда включено"
    }

    RequestToggleRow {
        objectName: "row_control"
        Layout.fillWidth: true
        title: "Мышь и клавиатура"
        checked: root.facade.allow_control
        enabled: root.full
        facade: root.facade
        note: root.full ? "Управление вашим компьютером" : root.files_only ? "Собеседник просит только файлы" : "Собеседник просит только просмотр"
        onToggled: on => root.facade.allow_control = on
    }

    RequestToggleRow {
        objectName: "row_clipboard"
        Layout.fillWidth: true
        title: "Буфер обмена"
        checked: root.facade.allow_clipboard
        enabled: root.full
        facade: root.facade
        note: root.full ? "Копирование текста между компьютерами" : root.files_only ? "Не нужен для передачи файлов" : "Только при управлении"
        onToggled: on => root.facade.allow_clipboard = on
    }

    RequestToggleRow {
        objectName: "row_files"
        Layout.fillWidth: true
        title: "Передача файлов"
        checked: root.facade.allow_files
        enabled: root.full || root.files_only
        facade: root.facade
        note: {
            if (root.facade.trust_device && root.facade.allow_files)
                return "С доверенного устройства файлы принимаются без вопросов";
            if (root.full || root.files_only)
                return "Каждую передачу файлов вы подтвердите";
            return "Только при управлении";
        }
        onToggled: on => root.facade.allow_files = on
    }

    PartLoader {
        objectName: "trust_option"
        Layout.fillWidth: true
        active: root.facade.can_trust
        visible: active

        sourceComponent: RequestToggleRow {
            objectName: "row_trust"
            title: "Доверять этому устройству"
            note: "Дальше подключаться без этого окна — для своих устройств"
            checked: root.facade.trust_device
            facade: root.facade
            onToggled: on => root.facade.trust_device = on
        }
    }
}
