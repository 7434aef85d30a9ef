pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Zavlink.Ui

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
        font.pixelSize: Theme.font_small
        color: root.online ? Theme.success_text : Theme.text_secondary

        Accessible.role: Accessible.StaticText
        Accessible.name: root.status_text
    }

    PartLoader {
        objectName: "separator_part"
        active: root.peer_id !== ""
        visible: active
        sourceComponent: T.Label {
            text: " · "
            textFormat: Text.PlainText
            font.pixelSize: Theme.font_small
            color: Theme.text_muted

            Accessible.role: Accessible.StaticText
            Accessible.name: " · "
        }
    }

    PartLoader {
        objectName: "id_part"
        active: root.peer_id !== ""
        visible: active
        Layout.fillWidth: true
        sourceComponent: T.Label {
            text: root.peer_id
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.family_mono
            font.pixelSize: Theme.font_small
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
