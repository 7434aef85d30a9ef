import QtQuick

// A square 40-px icon button of the fallback-code box.
Rectangle {
    id: root

    property string commands: ""
    property string accessible_label: ""

    signal clicked

    implicitWidth: 40
    implicitHeight: 40
    radius: 8
    color: area.pressed ? "#1E2126" : area.containsMouse ? "#22262C" : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: root.accessible_label
    Accessible.onPressAction: root.clicked()

    PathIcon {
        x: 11.5
        y: 11.5
        width: 17
        height: 17
        commands: root.commands
        color: area.containsMouse ? "#EDEEF0" : "#A0A6AE"
    }

    MouseArea {
        id: area

        objectName: "button_area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
