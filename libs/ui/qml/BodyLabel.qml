import QtQuick
import QtQuick.Templates as T

// A clickable amber text link.
T.Label {
    id: root

    signal clicked

    property string accessible_label: text

    textFormat: Text.PlainText
    font.pixelSize: 14
    font.weight: Font.Medium
    color: area.containsMouse ? "#FFD27A" : "#F2B53A"

    Accessible.role: Accessible.Button
    Accessible.name: root.accessible_label
    Accessible.onPressAction: root.clicked()

    MouseArea {
        id: area

        objectName: "link_area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
