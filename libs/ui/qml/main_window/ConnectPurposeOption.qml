import QtQuick
import Zavlink.Ui

// One tile of the purpose picker: an icon over a label.
Rectangle {
    id: root

    property int purpose: 0
    property int chosen: 0
    property string label: ""
    property string commands: ""
    readonly property bool selected: purpose === chosen

    signal clicked

    implicitHeight: 68
    radius: Theme.radius_150
    border.width: 1
    color: selected ? Theme.accent_wash : Theme.surface_sunken
    border.color: selected ? Theme.accent : area.containsMouse ? Theme.border_hover : Theme.border

    Accessible.role: Accessible.Button
    Accessible.name: root.label
    Accessible.checkable: true
    Accessible.checked: root.selected
    Accessible.onPressAction: root.clicked()

    ClickArea {
        id: area

        objectName: "option_area"
        onClicked: root.clicked()
    }

    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: root.width
        spacing: Theme.space_075

        PathIcon {
            x: Math.max(0, root.width - 18) / 2
            width: 18
            height: 18
            commands: root.commands
            color: root.selected ? Theme.accent_text_light : Theme.text_secondary
        }

        BodyText {
            width: root.width
            horizontalAlignment: Text.AlignHCenter
            text: root.label
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            color: root.selected ? Theme.accent_text_light : Theme.text_secondary
        }
    }

    TabStop {
        element_radius: Theme.radius_150
        onActivated: root.clicked()
    }
}
