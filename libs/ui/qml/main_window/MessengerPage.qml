import QtQuick
import Zavlink.Ui

// The messenger page (page 8): chat list and conversation. It fills the page
// area and scrolls its own lists. Until the page is built it shows its heading only.
Item {
    id: root

    property MainWindowFacade main

    PageHeader {
        x: 24
        y: 28
        width: 300 - 48
        title: "Сообщения"
    }
}
