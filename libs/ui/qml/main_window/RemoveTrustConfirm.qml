import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The confirmation under a trusted device: "Отмена" or "Убрать".
RowLayout {
    id: root

    // "Убрать" while pressed.
    readonly property color confirm_pressed: "#A93931"

    signal cancel
    signal confirm

    spacing: Theme.space_100

    Item {
        Layout.preferredWidth: 52
    }

    BodyText {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: "Устройству снова понадобится подтверждение."
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.font_default
    }

    Rectangle {
        objectName: "cancel_remove_button"
        Layout.preferredWidth: cancel_label.implicitWidth + 32
        Layout.preferredHeight: 44
        Layout.alignment: Qt.AlignVCenter
        radius: Theme.radius_125
        border.width: 1
        border.color: Theme.border
        color: {
            if (cancel_area.pressed)
                return Theme.surface_raised;
            return cancel_area.containsMouse ? Theme.surface_hover : "transparent";
        }
        Accessible.role: Accessible.Button
        Accessible.name: "Отмена"

        BodyText {
            id: cancel_label

            anchors.centerIn: parent
            text: "Отмена"
            font.pixelSize: Theme.font_large
            font.weight: Font.Medium
            color: cancel_area.containsMouse ? Theme.text : Theme.text_secondary
        }

        ClickArea {
            id: cancel_area

            onClicked: root.cancel()
        }
    }

    Rectangle {
        objectName: "confirm_remove_button"
        Layout.preferredWidth: confirm_label.implicitWidth + 32
        Layout.preferredHeight: 44
        Layout.alignment: Qt.AlignVCenter
        radius: Theme.radius_125
        color: {
            if (confirm_area.pressed)
                return root.confirm_pressed;
            return confirm_area.containsMouse ? Theme.error_hover : Theme.error;
        }
        Accessible.role: Accessible.Button
        Accessible.name: "Убрать"

        TitleText {
            id: confirm_label

            anchors.centerIn: parent
            text: "Убрать"
            color: Theme.on_error
        }

        ClickArea {
            id: confirm_area

            onClicked: root.confirm()
        }
    }
}
