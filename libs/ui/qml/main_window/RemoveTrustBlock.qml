import QtQuick
import Zavlink.Ui

// "Убрать доверие": opens its card's confirmation. A stop of the Tab order
// (Space or Enter opens it too).
Item {
    id: root

    readonly property bool has_keys: stop.activeFocus

    signal clicked

    function take_keys() {
        stop.forceActiveFocus(Qt.OtherFocusReason);
    }

    implicitWidth: content.implicitWidth
    implicitHeight: 44

    Rectangle {
        id: button

        objectName: "remove_trust_button"
        width: root.width
        height: 44
        y: Math.max(0, (root.height - 44) / 2)
        radius: Theme.radius_125
        border.width: 1
        border.color: Theme.error_outline
        color: area.containsMouse ? Theme.error_surface : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: "Убрать доверие"

        Row {
            id: content

            leftPadding: Theme.space_200
            rightPadding: Theme.space_200
            spacing: Theme.space_100
            height: parent.height

            PathIcon {
                width: 16
                height: 16
                y: Theme.space_175
                color: Theme.error_text
                commands: Icons.trash
            }

            BodyText {
                height: 44
                verticalAlignment: Text.AlignVCenter
                text: "Убрать доверие"
                font.pixelSize: Theme.font_large
                font.weight: Font.Medium
                color: Theme.error_text
            }
        }

        ClickArea {
            id: area

            onClicked: root.clicked()
        }

        TabStop {
            id: stop

            onActivated: root.clicked()
        }
    }
}
