import QtQuick
import Zavlink.Ui

// "Отмена" of the editing banner and the recording bar.
Rectangle {
    id: root

    property real font_size: Theme.font_body
    property string accessible_name: ""

    signal clicked

    width: label.implicitWidth + 20
    height: 32
    radius: Theme.radius_100
    color: area.containsMouse ? Theme.surface_hover : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: root.accessible_name

    ClickArea {
        id: area

        onClicked: root.clicked()
    }

    BodyText {
        id: label

        anchors.centerIn: parent
        text: "Отмена"
        font.pixelSize: root.font_size
        color: Theme.text_secondary

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
