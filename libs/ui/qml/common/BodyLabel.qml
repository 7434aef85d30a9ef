import QtQuick
import QtQuick.Templates as T

// A one-word amber link inside running text; lighter while the pointer is
// over it. It is always clickable while it exists.
T.Label {
    id: root

    property int font_weight: 500
    property string accessible_label: text

    signal clicked()

    textFormat: Text.PlainText
    font.pixelSize: 14
    font.weight: font_weight
    color: area.containsMouse ? "#FFD27A" : "#F2B53A"

    Accessible.role: Accessible.Button
    Accessible.name: root.accessible_label
    Accessible.onPressAction: root.clicked()

    MouseArea {
        id: area

        objectName: "area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
