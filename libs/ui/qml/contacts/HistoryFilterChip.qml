import QtQuick
import Zavlink.Ui

// One direction chip of the history page: caption and count.
Rectangle {
    id: root

    property string label: ""
    property int count: 0
    property bool selected: false
    readonly property bool hovered: area.containsMouse

    signal clicked

    implicitWidth: row.implicitWidth + 28
    width: implicitWidth
    height: 36
    radius: 9
    color: {
        if (root.selected)
            return Theme.surface_pressed;
        return root.hovered ? Theme.surface_raised : "transparent";
    }

    Accessible.role: Accessible.Button
    Accessible.name: root.label
    Accessible.checkable: true
    Accessible.checked: root.selected
    Accessible.onPressAction: root.clicked()

    Row {
        id: row

        x: Theme.space_175
        height: 36
        spacing: Theme.space_100

        BodyText {
            height: 36
            text: root.label
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Theme.font_default
            font.weight: Font.DemiBold
            color: root.selected || root.hovered ? Theme.text : Theme.text_secondary
        }
        CaptionText {
            objectName: "count"
            height: 36
            text: String(root.count)
            verticalAlignment: Text.AlignVCenter
            font.weight: Font.Medium
        }
    }

    ClickArea {
        id: area

        onClicked: root.clicked()
    }
}
