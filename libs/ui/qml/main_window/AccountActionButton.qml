import QtQuick
import Zavlink.Ui

// A quiet outlined button of the account panel ("Выйти", "Синхронизировать
// контакты"): an icon and a text; dimmed and inert while busy.
Rectangle {
    id: root

    property string text: ""
    property string icon: ""
    property bool busy: false

    signal clicked

    implicitWidth: 16 + 17 + 8 + label.implicitWidth + 16
    implicitHeight: 40
    radius: Theme.radius_125
    border.width: 1
    border.color: Theme.border
    opacity: root.busy ? 0.45 : 1
    color: {
        if (root.busy)
            return "transparent";
        if (area.pressed)
            return Theme.surface_raised;
        return area.containsMouse ? Theme.surface_hover : "transparent";
    }
    Accessible.role: Accessible.Button
    Accessible.name: root.text

    PathIcon {
        x: Theme.space_200
        y: 11.5
        width: 17
        height: 17
        color: Theme.text
        commands: root.icon
    }

    BodyText {
        id: label

        x: 16 + 17 + 8
        height: 40
        verticalAlignment: Text.AlignVCenter
        text: root.text
        font.pixelSize: Theme.font_default
        font.weight: Font.Medium
        color: Theme.text
    }

    MouseArea {
        id: area

        anchors.fill: parent
        enabled: !root.busy
        hoverEnabled: true
        cursorShape: root.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    TabStop {
        active: !root.busy
        onActivated: root.clicked()
    }
}
