import QtQuick

// The 44-px button beside this computer's ID that copies it and briefly
// turns green.
Item {
    id: root

    property bool copied: false

    signal clicked

    implicitWidth: 44
    implicitHeight: 44

    Rectangle {
        objectName: "copy_face"
        y: Math.max(0, (root.height - 44) / 2)
        width: 44
        height: 44
        radius: 10
        border.width: 1
        border.color: "#2A2E35"
        color: area.pressed ? "#1E2126" : area.containsMouse ? "#22262C" : "transparent"

        Accessible.role: Accessible.Button
        Accessible.name: root.copied ? "ID скопирован" : "Скопировать ID"
        Accessible.onPressAction: root.clicked()

        PathIcon {
            objectName: "copy_icon"
            x: 13
            y: 13
            width: 18
            height: 18
            commands: "M11 9h7a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2h-7a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2z M5 15V6a2 2 0 0 1 2-2h9"
            color: root.copied ? "#6FDDAA" : area.containsMouse ? "#EDEEF0" : "#A0A6AE"
        }

        MouseArea {
            id: area

            objectName: "copy_area"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.clicked()
        }
    }
}
