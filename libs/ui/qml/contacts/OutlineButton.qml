import QtQuick
import Zavlink.Ui

// The outlined button of a dialog's footer or question ("Отмена", "Нет"):
// as wide as its label plus 16 on each side.
Rectangle {
    id: root

    property string label: ""
    property real button_height: 44

    signal clicked

    implicitWidth: caption.implicitWidth + 32
    implicitHeight: button_height
    width: implicitWidth
    height: button_height
    radius: Theme.radius_125
    border.width: 1
    border.color: Theme.border
    color: {
        if (area.pressed)
            return Theme.surface_raised;
        return area.containsMouse ? Theme.surface_hover : "transparent";
    }

    Accessible.role: Accessible.Button
    Accessible.name: root.label
    Accessible.onPressAction: root.clicked()

    BodyText {
        id: caption

        objectName: "caption"
        x: Theme.space_200
        height: root.button_height
        text: root.label
        font.pixelSize: Theme.font_large
        font.weight: Font.Medium
        color: area.containsMouse ? Theme.text : Theme.text_secondary
        verticalAlignment: Text.AlignVCenter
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
