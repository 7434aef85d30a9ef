import QtQuick
import Zavlink.Ui

// One of a row of equal choice buttons (who sees me online, the overlay's
// corner and display): the chosen one amber, the others dark. Assistive
// technology hears a button that is checked or not, as every choice control.
Rectangle {
    id: root

    property string text: ""
    property bool chosen: false

    signal clicked

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 40
    radius: Theme.radius_125
    border.width: 1
    color: root.chosen ? Theme.accent_wash : Theme.surface_sunken
    border.color: root.chosen ? Theme.accent : area.containsMouse ? Theme.border_hover : Theme.border

    Accessible.role: Accessible.Button
    Accessible.name: root.text
    Accessible.checkable: true
    Accessible.checked: root.chosen
    Accessible.onPressAction: root.clicked()

    BodyText {
        id: label

        objectName: "label"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 12)
        text: root.text
        elide: Text.ElideRight
        font.pixelSize: Theme.font_default
        font.weight: Font.Medium
        color: root.chosen ? Theme.accent_text_light : Theme.text_secondary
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
