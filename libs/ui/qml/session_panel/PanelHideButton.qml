import QtQuick
import Zavlink.Ui

// Hides the panel until the tray icon's menu brings it back.
SessionPanelButton {
    id: root

    required property SessionPanelFacade panel

    icon: Icons.eye_off
    accessible_label: "Спрятать панель (вернуть — в меню значка Zavlink)"
    onClicked: root.panel.hide_panel()
}
