import QtQuick
import Zavlink.Ui

// The profile page (page 5): profile editor and account section.
// Until the page is built it shows its heading only.
Column {
    id: root

    property MainWindowFacade main

    spacing: 24

    PageHeader {
        width: root.width
        title: "Профиль"
        subtitle: "Как вас видят в контактах, сообщениях и звонках. Профиль видит любой, кто знает ваш ID, а по нику — если вы разрешили."
        subtitle_max_width: 680
    }

    AccountSection {
        width: root.width
        main: root.main
    }
}
