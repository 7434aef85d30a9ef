import QtQuick
import Zavlink.Ui

// Hides the panel until the tray icon's menu brings it back.
SessionPanelButton {
    id: root

    required property SessionPanelFacade panel

    icon: "M2 12s3.5-7 10-7c1.6 0 3 .4 4.2 1 M22 12s-3.5 7-10 7c-1.6 0-3-.4-4.2-1 M9.9 9.9a3 3 0 0 0 4.2 4.2 M3 3l18 18"
    accessible_label: "Спрятать панель (вернуть — в меню значка Zavlink)"
    onClicked: root.panel.hide_panel()
}
