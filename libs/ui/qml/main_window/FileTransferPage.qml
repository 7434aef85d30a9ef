import QtQuick
import Zavlink.Ui

// The file transfer page (page 3).
// Until the page is built it shows its heading only.
Column {
    id: root

    property MainWindowFacade main

    spacing: 24

    PageHeader {
        width: root.width
        title: "Передача файлов"
        subtitle: "Отправляйте и получайте файлы во время сеанса."
        subtitle_max_width: 0
    }
}
