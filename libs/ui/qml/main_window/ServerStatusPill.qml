import QtQuick
import Zavlink.Ui

// How the connection to the server stands: a rounded pill with a dot and a
// line of text.
Rectangle {
    id: root

    // The halo round the dot while the server is reached.
    readonly property color online_halo: Qt.alpha(Theme.success, 0x33 / 255)

    // A UiStates.ServerState.
    property int state_code: UiStates.ServerState.Connecting
    // The server gave no ID (its reason is known).
    property bool id_missing: false

    readonly property string text: {
        if (state_code === UiStates.ServerState.Ready)
            return "Готово к подключению · сквозное шифрование";
        if (state_code === UiStates.ServerState.Offline)
            return (id_missing ? "Сервер не выдал ID · работают сеть, IP и запасной режим" : "Нет связи с сервером · пробую снова");
        return "Подключаюсь к серверу…";
    }

    implicitWidth: label.implicitWidth + 50
    implicitHeight: 36
    radius: Theme.radius_225
    border.width: 1
    color: state_code === UiStates.ServerState.Ready ? Theme.success_surface : state_code === UiStates.ServerState.Offline ? Theme.warning_surface : Theme.surface
    border.color: state_code === UiStates.ServerState.Ready ? Theme.success_border : state_code === UiStates.ServerState.Offline ? Theme.accent_border : Theme.border_subtle

    Rectangle {
        objectName: "halo"
        x: Theme.space_175
        y: 11
        width: 14
        height: 14
        radius: height / 2
        color: root.state_code === UiStates.ServerState.Ready ? root.online_halo : "transparent"

        Rectangle {
            objectName: "dot"
            x: 3
            y: 3
            width: 8
            height: 8
            radius: height / 2
            color: root.state_code === UiStates.ServerState.Ready ? Theme.success : root.state_code === UiStates.ServerState.Offline ? Theme.accent : Theme.text_muted
        }
    }

    BodyText {
        id: label

        objectName: "pill_text"
        x: 36
        height: 36
        verticalAlignment: Text.AlignVCenter
        text: root.text
        font.weight: Font.Medium
        color: root.state_code === UiStates.ServerState.Ready ? Theme.success_text_pale : root.state_code === UiStates.ServerState.Offline ? Theme.accent_text_pale : Theme.text_body
    }
}
