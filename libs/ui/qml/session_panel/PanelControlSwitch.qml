import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The remote-control switch "Мышь и клавиатура": its position is the
// panel's `control_enabled`; a click flips it first and then tells the
// controller. Grey and inert while no session was granted control.
Item {
    id: root

    required property SessionPanelFacade panel
    readonly property bool switched_on: panel.control_enabled
    readonly property bool usable: panel.control_granted

    implicitWidth: 40
    implicitHeight: 22
    Layout.preferredWidth: 40
    Layout.minimumWidth: 40
    Layout.maximumWidth: 40
    Layout.fillHeight: true

    PanelSwitch {
        objectName: "track"
        y: Math.max(0, (root.height - 22) / 2)
        width: 40
        height: 22
        on: root.switched_on
        usable: root.usable
        Accessible.name: "Мышь и клавиатура"
        onClicked: {
            root.panel.control_enabled = !root.panel.control_enabled;
            root.panel.set_control_enabled_requested(root.panel.control_enabled);
        }
    }
}
