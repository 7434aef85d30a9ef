import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The outlined button of a dialog's footer or question ("Отмена", "Нет"):
// as wide as its label plus 16 on each side. A child (an icon) is the
// first cell of the content, `lead_width` wide and 8 before the label.
Rectangle {
    id: root

    property string label: ""
    property real button_height: 44
    property real font_size: Theme.font_large
    property color label_color: area.containsMouse ? Theme.text : Theme.text_secondary
    property real lead_width: 0
    readonly property real lead_space: lead_width > 0 ? lead_width + Theme.space_100 : 0
    default property alias lead: lead_cell.data
    // False: the Tab order passes the button over.
    property bool tab_stop: true

    signal clicked

    implicitWidth: lead_space + caption.implicitWidth + 2 * Theme.space_200
    implicitHeight: button_height
    width: implicitWidth
    height: button_height
    // A layout places the button by these, as the rows that drew it inline
    // did; by the implicit size alone its label lands a fraction of a pixel off.
    Layout.preferredWidth: implicitWidth
    Layout.preferredHeight: button_height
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

    Item {
        id: lead_cell

        objectName: "lead_cell"
        x: caption.x - root.lead_space
        width: root.lead_width
        height: root.button_height
    }

    BodyText {
        id: caption

        objectName: "caption"
        // With a lead the pair is centred, on whole pixels.
        x: Math.round((root.width - root.lead_space - width) / 2) + root.lead_space
        anchors.verticalCenter: parent.verticalCenter
        anchors.horizontalCenter: root.lead_width > 0 ? undefined : parent.horizontalCenter
        text: root.label
        font.pixelSize: root.font_size
        font.weight: Font.Medium
        color: root.label_color
    }

    ClickArea {
        id: area

        objectName: "area"
        onClicked: root.clicked()
    }

    TabStop {
        active: root.tab_stop
        onActivated: root.clicked()
    }
}
