import QtQuick
import Zavlink.Ui

// The connect button: amber, its caption by purpose, usable only while the
// field holds a usable target.
Rectangle {
    id: root

    property int purpose: UiStates.ConnectPurpose.Control
    property bool usable: false

    signal clicked

    readonly property string caption: {
        if (purpose === UiStates.ConnectPurpose.Control)
            return "Подключиться";
        if (purpose === UiStates.ConnectPurpose.Watch)
            return "Смотреть экран";
        if (purpose === UiStates.ConnectPurpose.Call)
            return "Позвонить";
        return "Открыть передачу файлов";
    }

    implicitHeight: 52
    implicitWidth: row.implicitWidth
    radius: Theme.radius_150
    opacity: usable ? 1 : 0.45
    color: !usable ? Theme.accent : area.pressed ? Theme.accent_pressed : area.containsMouse ? Theme.accent_hover : Theme.accent

    Accessible.role: Accessible.Button
    Accessible.name: root.caption
    Accessible.onPressAction: {
        if (root.usable)
            root.clicked();
    }
    Row {
        id: row

        anchors.centerIn: parent
        leftPadding: Theme.space_225
        rightPadding: Theme.space_225
        spacing: Theme.space_100

        TitleText {
            objectName: "action_caption"
            height: 52
            verticalAlignment: Text.AlignVCenter
            text: root.caption
            font.pixelSize: Theme.font_emphasis
            font.weight: Font.Bold
            color: Theme.on_accent
        }

        PathIcon {
            y: Theme.space_225
            width: 16
            height: 16
            commands: Icons.arrow_right
            stroke_width: 2.2
            color: Theme.on_accent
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

    TabStop {
        active: root.usable
        element_radius: Theme.radius_150
        onActivated: root.clicked()
    }
}
