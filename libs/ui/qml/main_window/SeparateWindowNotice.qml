import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// While connected: the session runs in its own window.
Rectangle {
    id: root

    property string peer_label: ""

    color: "#121A14"
    border.color: "#1F3326"
    border.width: 1
    radius: 12
    implicitHeight: column.implicitHeight + 28

    ColumnLayout {
        id: column

        x: 14
        y: 14
        width: root.width - 28
        spacing: 4

        T.Label {
            objectName: "session_title"
            text: "Идёт сеанс · " + root.peer_label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: "#6FDDAA"
            Layout.fillWidth: true
        }

        T.Label {
            text: "Экран открыт в отдельном окне. Закройте его или нажмите «Отключиться»."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: "#A0A6AE"
            Layout.fillWidth: true
        }
    }
}
