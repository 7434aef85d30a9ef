import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// The detail line of a recent computer without a status: the ID in the
// monospace face (when there is one), then " · " and the detail text.
RowLayout {
    id: root

    property string peer_id: ""
    property string detail_text: ""

    spacing: 0

    Loader {
        objectName: "id_part"
        active: root.peer_id !== ""
        visible: active
        sourceComponent: T.Label {
            text: root.peer_id
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: "JetBrains Mono"
            font.pixelSize: 12
            color: "#A0A6AE"

            Accessible.role: Accessible.StaticText
            Accessible.name: root.peer_id
        }
    }

    T.Label {
        objectName: "detail_text"
        Layout.fillWidth: true
        text: (root.peer_id !== "" ? " · " : "") + root.detail_text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 12
        color: "#A0A6AE"

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
