pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zavlink.Ui

// The detail line of a recent computer without a status: the ID in the
// monospace face (when there is one), then " · " and the detail text.
RowLayout {
    id: root

    property string peer_id: ""
    property string detail_text: ""

    spacing: 0

    PartLoader {
        objectName: "id_part"
        active: root.peer_id !== ""
        visible: active
        sourceComponent: T.Label {
            text: root.peer_id
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.family_mono
            font.pixelSize: Theme.font_small
            color: Theme.text_secondary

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
        font.pixelSize: Theme.font_small
        color: Theme.text_secondary

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
