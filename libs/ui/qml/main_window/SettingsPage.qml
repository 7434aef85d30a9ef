import QtQuick
import Zavlink.Ui

// The settings page (page 4).
// Until the page is built it shows its heading only.
Column {
    id: root

    property MainWindowFacade main

    spacing: 24

    PageHeader {
        width: root.width
        title: "Настройки"
        subtitle: "Как этот компьютер находят другие и как ведёт себя программа."
        subtitle_max_width: 0
    }
}
