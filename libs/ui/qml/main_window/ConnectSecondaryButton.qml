import QtQuick
import Zavlink.Ui

// "Отменить" while connecting, "Отключиться" while connected.
Rectangle {
    id: root

    property string caption: ""

    signal clicked

    implicitHeight: 52
    implicitWidth: label.implicitWidth + 32
    radius: Theme.radius_150
    border.width: 1
    border.color: Theme.border
    color: area.pressed ? Theme.surface_raised : area.containsMouse ? Theme.surface_hover : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: root.caption
    Accessible.onPressAction: root.clicked()

    BodyText {
        id: label

        anchors.centerIn: parent
        height: 52
        verticalAlignment: Text.AlignVCenter
        text: root.caption
        font.pixelSize: Theme.font_large
        font.weight: Font.Medium
        color: Theme.text
    }

    ClickArea {
        id: area

        objectName: "secondary_area"
        onClicked: root.clicked()
    }

    TabStop {
        element_radius: Theme.radius_150
        onActivated: root.clicked()
    }
}
