import QtQuick

// The amber action button of the session window's overlays: a fixed-size
// face that lightens on hover and darkens while pressed.
Item {
    id: root

    property string label: ""
    property real face_width: 210
    property real face_height: 40
    property real font_size: 15

    signal clicked()

    implicitWidth: face_width
    implicitHeight: face_height

    Rectangle {
        objectName: "face"
        width: root.face_width
        height: root.face_height
        radius: 12
        color: touch.pressed ? "#D99F2E" : touch.containsMouse ? "#FFC23F" : "#F2B53A"
        Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.Linear } }
        Accessible.role: Accessible.Button
        Accessible.name: root.label

        Text {
            anchors.fill: parent
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: root.font_size
            font.weight: Font.DemiBold
            color: "#1A1405"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        MouseArea {
            id: touch
            objectName: "touch"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.clicked()
        }
    }
}
