import QtQuick
import Zavlink.Ui

// The session history page (page 2).
// Until the page is built it shows its heading only.
Column {
    id: root

    property MainWindowFacade main

    spacing: 24

    PageHeader {
        width: root.width
        title: "История сессий"
        subtitle: "Кто подключался к этому компьютеру и куда подключались вы — когда, как долго и с какими правами."
        subtitle_max_width: 0
    }
}
