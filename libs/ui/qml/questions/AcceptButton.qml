import QtQuick
import Zavlink.Ui
import QtQuick.Templates as T

// The amber answer button of the question windows: 52 high, label centred.
Rectangle {
    id: root

    property string text: ""

    signal clicked()

    implicitWidth: label.implicitWidth
    implicitHeight: 52
    radius: 12
    color: area.pressed ? "#D99F2E" : area.containsMouse ? "#FFC23F" : "#F2B53A"

    Behavior on color {
        ColorAnimation { duration: 100; easing.type: Easing.Linear }
    }

    Accessible.role: Accessible.Button
    Accessible.name: root.text

    T.Label {
        id: label

        objectName: "label"
        anchors.centerIn: parent
        height: 52
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: "#1A1405"
        verticalAlignment: Text.AlignVCenter

        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }

    MouseArea {
        id: area

        objectName: "area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
