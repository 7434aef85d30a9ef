import QtQuick
import Zavlink.Ui

// "Добавить этот компьютер" with its plus: the amber button of the account
// panel's header. While an account request runs it is dimmed and inert, so
// a second click sends nothing.
Item {
    id: root

    property bool busy: false

    signal clicked

    implicitWidth: content.implicitWidth
    implicitHeight: 40

    Item {
        objectName: "add_this_computer_layer"
        y: Math.max(root.height - 40, 0) / 2
        width: Math.max(root.width, content.implicitWidth)
        height: 40
        opacity: root.busy ? 0.45 : 1

        Rectangle {
            objectName: "add_this_computer_face"
            anchors.fill: parent
            // Disabled while busy: the area takes no click and the button
            // reads as unavailable.
            enabled: !root.busy
            radius: Theme.radius_125
            color: {
                if (root.busy)
                    return Theme.accent;
                if (area.pressed)
                    return Theme.accent_pressed;
                return area.containsMouse ? Theme.accent_hover : Theme.accent;
            }
            Accessible.role: Accessible.Button
            Accessible.name: "Добавить этот компьютер"
            Accessible.onPressAction: {
                if (!root.busy)
                    root.clicked();
            }

            MouseArea {
                id: area

                objectName: "add_this_computer_area"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: root.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
                onClicked: root.clicked()
            }

            TabStop {
                active: !root.busy
                onActivated: root.clicked()
            }
        }

        Row {
            id: content

            objectName: "add_this_computer_content"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 40
            leftPadding: 18
            rightPadding: 18
            spacing: Theme.space_100

            Item {
                width: 18
                height: 40

                PathIcon {
                    objectName: "add_this_computer_plus"
                    y: 11
                    width: 18
                    height: 18
                    stroke_width: 2.2
                    color: Theme.on_accent
                    commands: Icons.plus
                }
            }

            TitleText {
                height: 40
                verticalAlignment: Text.AlignVCenter
                text: "Добавить этот компьютер"
                font.pixelSize: Theme.font_default
                font.weight: Font.DemiBold
                color: Theme.on_accent

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
