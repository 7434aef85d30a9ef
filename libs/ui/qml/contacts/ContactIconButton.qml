import QtQuick
import Zavlink.Ui

// A 44-px icon button of a contact's card or row: quiet until the pointer
// comes; a disabled one is dimmed and ignores the pointer. An accented one
// (connecting) keeps its amber outline and icon, and only its fill answers
// the pointer.
Rectangle {
    id: root

    property string commands: ""
    property real icon_size: 19
    property real stroke_width: 1.8
    property bool accented: false
    property string accessible_label: ""
    readonly property bool hovered: area.containsMouse && enabled

    signal clicked

    implicitWidth: 44
    implicitHeight: 44
    width: 44
    height: 44
    radius: Theme.radius_125
    opacity: enabled ? 1 : 0.45
    border.width: accented ? 1 : 0
    border.color: Theme.accent
    color: {
        if (!root.enabled)
            return "transparent";
        if (root.accented)
            return root.hovered ? Theme.accent_wash : "transparent";
        if (area.pressed)
            return Theme.surface_raised;
        return root.hovered ? Theme.surface_hover : "transparent";
    }

    Accessible.role: Accessible.Button
    Accessible.name: root.accessible_label
    Accessible.onPressAction: if (root.enabled)
        root.clicked()

    PathIcon {
        objectName: "icon"
        x: (44 - root.icon_size) / 2
        y: (44 - root.icon_size) / 2
        width: root.icon_size
        height: root.icon_size
        commands: root.commands
        stroke_width: root.stroke_width
        color: root.accented ? Theme.accent : root.hovered ? Theme.text : Theme.text_secondary
    }

    MouseArea {
        id: area

        objectName: "area"
        anchors.fill: parent
        enabled: root.enabled
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }

    TabStop {
        active: root.enabled
        onActivated: root.clicked()
    }
}
