import QtQuick
import Zavlink.Ui

// The contacts page (page 1).
// Until the page is built it shows its heading only.
Column {
    id: root

    property MainWindowFacade main

    spacing: 24

    PageHeader {
        width: root.width
        title: "Контакты"
        subtitle: "Компьютеры и люди, с которыми вы на связи."
        subtitle_max_width: 0
    }
}
