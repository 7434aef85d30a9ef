pragma ComponentBehavior: Bound
import QtQuick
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
            radius: height / 2
            color: row.speaking ? Theme.success : Theme.text_disabled
        }
        BodyText {
            id: name_text

            objectName: "name"
            x: 16
            width: Math.max(0, 240 - 16 - (id_text.text === "" ? 0 : id_text.implicitWidth + 8))
            height: row.height
            text: row.name !== "" ? row.name : row.label
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        MonoText {
            id: id_text

            objectName: "id"
            x: 240 - implicitWidth
            height: row.height
            text: row.name !== "" ? row.label : ""
            font.pixelSize: Theme.font_caption
            color: Theme.text_muted
            verticalAlignment: Text.AlignVCenter

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
