import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// The status line of a recent computer: its status (green while online), then,
// with an ID, " · " and the ID in the monospace face taking the rest.
RowLayout {
    id: root

    property string peer_id: ""
    property string status_text: ""
    property bool online: false

    spacing: 0

    T.Label {
        objectName: "status_text"
        Layout.maximumWidth: root.width
        text: root.status_text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 12
        color: root.online ? "#6FDDAA" : "#A0A6AE"

        Accessible.role: Accessible.StaticText
        Accessible.name: root.status_text
    }

    Loader {
        objectName: "separator_part"
        active: root.peer_id !== ""
        visible: active
        sourceComponent: T.Label {
            text: " · "
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: "#7C838C"

            Accessible.role: Accessible.StaticText
            Accessible.name: " · "
        }
    }

    Loader {
        objectName: "id_part"
        active: root.peer_id !== ""
        visible: active
        Layout.fillWidth: true
        sourceComponent: T.Label {
            text: root.peer_id
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: "JetBrains Mono"
            font.pixelSize: 12
            color: "#7C838C"

            Accessible.role: Accessible.StaticText
            Accessible.name: root.peer_id
        }
    }

    Item {
        objectName: "filler"
        visible: root.peer_id === ""
        Layout.fillWidth: true
    }
}
