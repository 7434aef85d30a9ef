import QtQuick
import Zavlink.Ui

// The card over the bottom of the picture while the host does not apply
// this viewer's input, with the administrator-mode request where offered.
PictureNoticeCard {
    id: root

    icon_color: Theme.error_text
    border_color: Theme.error
    text: "Только просмотр: " + win.input_state_text
    text_elide: Text.ElideRight
    button_name: "admin_button"
    button_shown: win.admin_mode_button_shown
    button_label: win.admin_mode_state === AdminMode.Entering ? "Ждём ответа…" : "Режим администратора"
    onButton_clicked: {
        if (root.win.admin_mode_state !== AdminMode.Entering)
            root.win.request_admin_mode();
    }
}
