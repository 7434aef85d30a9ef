import QtQuick
import Zavlink.Ui

// The trusted devices page (page 6).
// Until the page is built it shows its heading only.
Column {
    id: root

    property MainWindowFacade main

    spacing: 24

    PageHeader {
        width: root.width
        title: "Доверенные устройства"
        subtitle: "Ваши устройства, которые заходят на этот компьютер без подтверждения — например, ноутбук, с которого вы подключаетесь, когда вас нет рядом."
        subtitle_max_width: 680
    }
}
