import QtQuick
import Zavlink.Ui

// The red outlined button with a bin: "Удалить контакт", "Убрать доверие".
Rectangle {
    id: root

    property string label: ""

    signal clicked

    height: 40
    radius: Theme.radius_125
    border.width: 1
    border.color: Theme.error_outline
    color: area.containsMouse ? Theme.error_surface : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: root.label
    Accessible.onPressAction: root.clicked()

    Row {
        x: (root.width - width) / 2
        height: 40
        spacing: Theme.space_100

        PathIcon {
            y: Theme.space_150
            width: 16
            height: 16
            commands: Icons.trash
            color: Theme.error_text
        }
        BodyText {
            height: 40
            text: root.label
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Theme.font_large
            font.weight: Font.Medium
            color: Theme.error_text
        }
    }

    ClickArea {
        id: area

        objectName: "area"
        onClicked: root.clicked()
    }

    TabStop {
        onActivated: root.clicked()
    }
}
