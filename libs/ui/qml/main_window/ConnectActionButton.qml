import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The connect button: amber, its caption by purpose, usable only while the
// field holds a usable target.
Rectangle {
    id: root

    property int purpose: UiStates.ConnectPurpose.Control
    property bool usable: false

    signal clicked

    readonly property string caption: purpose === UiStates.ConnectPurpose.Control ? "Подключиться"
        : purpose === UiStates.ConnectPurpose.Watch ? "Смотреть экран"
        : purpose === UiStates.ConnectPurpose.Call ? "Позвонить" : "Открыть передачу файлов"

    implicitHeight: 52
    implicitWidth: row.implicitWidth
    radius: 12
    opacity: usable ? 1 : 0.45
    color: !usable ? "#F2B53A" : area.pressed ? "#D99F2E" : area.containsMouse ? "#FFC23F" : "#F2B53A"

    Accessible.role: Accessible.Button
    Accessible.name: root.caption
    Accessible.onPressAction: if (root.usable) root.clicked()

    Row {
        id: row

        anchors.centerIn: parent
        leftPadding: 18
        rightPadding: 18
        spacing: 8

        T.Label {
            objectName: "action_caption"
            height: 52
            verticalAlignment: Text.AlignVCenter
            text: root.caption
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Bold
            color: "#1A1405"
        }

        PathIcon {
            y: 18
            width: 16
            height: 16
            commands: "M5 12h14 M13 6l6 6-6 6"
            stroke_width: 2.2
            color: "#1A1405"
        }
    }

    MouseArea {
        id: area

        objectName: "action_area"
        anchors.fill: parent
        enabled: root.usable
        hoverEnabled: true
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }
}
