import QtQuick
import Zavlink.Ui

// The home page (page 0): this computer's card, the connect panel and the recent computers.
// Until the page is built it shows its heading only.
Column {
    id: root

    property MainWindowFacade main

    spacing: 24

    PageHeader {
        width: root.width
        title: "Подключение"
        subtitle: "Сообщите свой ID или подключитесь к другому компьютеру."
        subtitle_max_width: 0
    }
}
