import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// One device of the account: its tile with the online dot, its ID (and
// "· этот компьютер"), its status, "Подключиться" for the others, and the
// remove button (inert while busy).
Item {
    id: root

    required property string id_text
    required property string status_text
    required property bool online
    required property bool this_computer
    required property int index
    property int count: 0
    property bool busy: false

    signal connect_device(string id_text)
    signal remove_device(string id_text)

    implicitHeight: Math.max(68, row.implicitHeight + 24)

    Rectangle {
        visible: root.index < root.count - 1
        width: root.width
        height: 1
        y: root.height - 1
        color: Theme.divider_row
    }

    RowLayout {
        id: row

        x: Theme.space_200
        y: Theme.space_150
        width: root.width - 28
        height: root.height - 24
        spacing: Theme.space_150

        Item {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignVCenter

            Rectangle {
                width: 40
                height: 40
                radius: Theme.radius_125
                color: root.this_computer ? Theme.accent_wash_strong : Theme.surface_raised

                PathIcon {
                    x: 11
                    y: 11
                    width: 18
                    height: 18
                    color: root.this_computer ? Theme.accent : Theme.text_body
                    commands: Icons.connect
                }

                Rectangle {
                    objectName: "online_dot"
                    x: 31
                    y: -2
                    width: 11
                    height: 11
                    radius: height / 2
                    color: root.online ? Theme.success : Theme.text_disabled
                    border.width: 2
                    border.color: Theme.surface_card
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: Theme.space_025

            RowLayout {
                spacing: Theme.space_100

                MonoText {
                    objectName: "device_id_text"
                    text: root.id_text
                    font.weight: Font.DemiBold
                    font.pixelSize: Theme.font_large
                    color: Theme.text
                }

                BodyText {
                    objectName: "this_computer_mark"
                    visible: root.this_computer
                    text: "· этот компьютер"
                    color: Theme.text_secondary
                }

                Item {
                    Layout.fillWidth: true
                }
            }

            BodyText {
                Layout.fillWidth: true
                text: root.status_text
                elide: Text.ElideRight
                color: root.online ? Theme.success_text : Theme.text_muted
            }
        }

        Rectangle {
            objectName: "connect_device_button"
            visible: !root.this_computer
            Layout.preferredWidth: connect_label.implicitWidth + 32
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignVCenter
            radius: Theme.radius_125
            border.width: 1
            border.color: Theme.border
            color: {
                if (connect_area.pressed)
                    return Theme.surface_raised;
                return connect_area.containsMouse ? Theme.surface_hover : "transparent";
            }
            Accessible.role: Accessible.Button
            Accessible.name: "Подключиться"

            BodyText {
                id: connect_label

                anchors.centerIn: parent
                text: "Подключиться"
                font.pixelSize: Theme.font_default
                font.weight: Font.Medium
                color: Theme.text
            }

            ClickArea {
                id: connect_area

                onClicked: root.connect_device(root.id_text)
            }

            TabStop {
                onActivated: root.connect_device(root.id_text)
            }
        }

        Rectangle {
            objectName: "remove_device_button"
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Layout.alignment: Qt.AlignVCenter
            radius: Theme.radius_100
            opacity: root.busy ? 0.45 : 1
            color: {
                if (remove_area.pressed)
                    return Theme.surface_raised;
                return remove_area.containsMouse && !root.busy ? Theme.surface_hover : "transparent";
            }
            Accessible.role: Accessible.Button
            Accessible.name: "Убрать из моих устройств"

            PathIcon {
                x: 11
                y: 11
                width: 18
                height: 18
                color: remove_area.containsMouse && !root.busy ? Theme.text : Theme.text_secondary
                commands: Icons.unlink
            }

            MouseArea {
                id: remove_area

                anchors.fill: parent
                enabled: !root.busy
                hoverEnabled: true
                cursorShape: root.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
                onClicked: root.remove_device(root.id_text)
            }

            TabStop {
                active: !root.busy
                element_radius: Theme.radius_100
                onActivated: root.remove_device(root.id_text)
            }
        }
    }
}
