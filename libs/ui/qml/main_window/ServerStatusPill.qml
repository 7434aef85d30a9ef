import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// How the connection to the server stands: a rounded pill with a dot and a
// line of text.
Rectangle {
    id: root

    // A UiStates.ServerState.
    property int state_code: UiStates.ServerState.Connecting
    // The server gave no ID (its reason is known).
    property bool id_missing: false

    readonly property string text: state_code === UiStates.ServerState.Ready ? "Готово к подключению · сквозное шифрование"
        : state_code === UiStates.ServerState.Offline ? (id_missing ? "Сервер не выдал ID · работают сеть, IP и запасной режим"
                                         : "Нет связи с сервером · пробую снова")
        : "Подключаюсь к серверу…"

    implicitWidth: label.implicitWidth + 50
    implicitHeight: 36
    radius: 18
    border.width: 1
    color: state_code === UiStates.ServerState.Ready ? "#121A14" : state_code === UiStates.ServerState.Offline ? "#241B0B" : "#16181C"
    border.color: state_code === UiStates.ServerState.Ready ? "#1F3326" : state_code === UiStates.ServerState.Offline ? "#5A4316" : "#22262C"

    Rectangle {
        objectName: "halo"
        x: 14
        y: 11
        width: 14
        height: 14
        radius: 7
        color: root.state_code === UiStates.ServerState.Ready ? "#333FCF8E" : "transparent"

        Rectangle {
            objectName: "dot"
            x: 3
            y: 3
            width: 8
            height: 8
            radius: 4
            color: root.state_code === UiStates.ServerState.Ready ? "#3FCF8E" : root.state_code === UiStates.ServerState.Offline ? "#F2B53A" : "#7C838C"
        }
    }

    T.Label {
        id: label

        objectName: "pill_text"
        x: 36
        height: 36
        verticalAlignment: Text.AlignVCenter
        text: root.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: Font.Medium
        color: root.state_code === UiStates.ServerState.Ready ? "#9FD8B3" : root.state_code === UiStates.ServerState.Offline ? "#F5D9A1" : "#C9CDD2"
    }
}
