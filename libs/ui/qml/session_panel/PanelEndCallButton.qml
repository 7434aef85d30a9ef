import QtQuick
import Zavlink.Ui

// The red chip that ends the call and keeps the session.
SessionPanelButton {
    id: root

    required property SessionPanelFacade panel

    icon: Icons.phone
    text: "Завершить звонок"
    danger: true
    onClicked: root.panel.end_call()
}
