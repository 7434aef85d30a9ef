pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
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
        sourceComponent: MonoText {
            text: root.peer_id
            elide: Text.ElideRight
            maximumLineCount: 1

            Accessible.role: Accessible.StaticText
            Accessible.name: root.peer_id
        }
    }

    CaptionText {
        objectName: "detail_text"
        Layout.fillWidth: true
        text: (root.peer_id !== "" ? " · " : "") + root.detail_text
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.text_secondary

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
