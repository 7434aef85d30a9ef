pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The status line of a recent computer: its status (green while online), then,
// with an ID, " · " and the ID in the monospace face taking the rest.
RowLayout {
    id: root

    property string peer_id: ""
    property string status_text: ""
    property bool online: false

    spacing: 0

    CaptionText {
        objectName: "status_text"
        Layout.maximumWidth: root.width
        text: root.status_text
        elide: Text.ElideRight
        maximumLineCount: 1
        color: root.online ? Theme.success_text : Theme.text_secondary

        Accessible.role: Accessible.StaticText
        Accessible.name: root.status_text
    }

    PartLoader {
        objectName: "separator_part"
        active: root.peer_id !== ""
        visible: active
        sourceComponent: CaptionText {
            text: " · "

            Accessible.role: Accessible.StaticText
            Accessible.name: " · "
        }
    }

    PartLoader {
        objectName: "id_part"
        active: root.peer_id !== ""
        visible: active
        Layout.fillWidth: true
        sourceComponent: MonoText {
            text: root.peer_id
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.text_muted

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
