import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The outlined button of a dialog's footer or question ("Отмена", "Нет"):
// as wide as its label plus 16 on each side.
Rectangle {
    id: root

    property string label: ""
    property real button_height: 44
    property real font_size: Theme.font_large
    // False: the Tab order passes the button over.
    property bool tab_stop: true

    signal clicked

    implicitWidth: caption.implicitWidth + 2 * Theme.space_200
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

    BodyText {
        id: caption

        objectName: "caption"
        anchors.centerIn: parent
        text: root.label
        font.pixelSize: root.font_size
        font.weight: Font.Medium
        color: area.containsMouse ? Theme.text : Theme.text_secondary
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
