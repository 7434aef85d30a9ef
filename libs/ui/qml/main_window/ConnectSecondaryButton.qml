import QtQuick
import QtQuick.Templates as T

// "Отменить" while connecting, "Отключиться" while connected.
Rectangle {
    id: root

    property string caption: ""

    signal clicked

    implicitHeight: 52
    implicitWidth: label.implicitWidth + 32
    radius: 12
    border.width: 1
    border.color: "#2A2E35"
    color: area.pressed ? "#1E2126" : area.containsMouse ? "#22262C" : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: root.caption
    Accessible.onPressAction: root.clicked()

    T.Label {
        id: label

        anchors.centerIn: parent
        height: 52
        verticalAlignment: Text.AlignVCenter
        text: root.caption
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.Medium
        color: "#EDEEF0"
    }

    MouseArea {
        id: area

        objectName: "secondary_area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
