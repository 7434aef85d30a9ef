pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// "В ЗВОНКЕ": the running call's participants (green dot while one speaks)
// and the link that invites one more.
SessionSideSection {
    id: root

    required property SessionWindowFacade win

    objectName: "call_invite_panel"
    caption: "В ЗВОНКЕ"
    link_text: "+ Добавить"
    link_label: "Добавить участника в звонок"
    model: root.win.call_participants
    onLink_clicked: root.win.add_participant()
    delegate: Item {
        id: row

        required property string label
        required property string name
        required property bool speaking

        objectName: "participant"
        width: 240
        height: Math.max(8, name_text.implicitHeight)

        Rectangle {
            objectName: "dot"
            y: Math.max(row.height - 8, 0) / 2
            width: 8
            height: 8
            radius: 4
            color: row.speaking ? Theme.online : Theme.text_disabled
        }
        T.Label {
            id: name_text

            objectName: "name"
            x: 16
            width: Math.max(0, 240 - 16 - (id_text.text === "" ? 0 : id_text.implicitWidth + 8))
            height: row.height
            text: row.name !== "" ? row.name : row.label
            textFormat: Text.PlainText
            font.pixelSize: Theme.font_body
            color: Theme.text_body
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        T.Label {
            id: id_text

            objectName: "id"
            x: 240 - implicitWidth
            height: row.height
            text: row.name !== "" ? row.label : ""
            textFormat: Text.PlainText
            font.family: Theme.family_mono
            font.pixelSize: Theme.font_caption
            color: Theme.text_muted
            verticalAlignment: Text.AlignVCenter

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
