import QtQuick
import Zavlink.Ui

// One person of the call overlay: a round badge whose ring turns green while
// they speak, and the name (the ID while there is none).
Item {
    id: row

    required property string label
    required property string name
    required property bool speaking

    height: 36

    Rectangle {
        objectName: "avatar"
        x: 4
        y: 4
        width: 28
        height: 28
        radius: height / 2
        color: Theme.accent_wash
        border.width: 2
        border.color: row.speaking ? Theme.success : Theme.border

        PathIcon {
            x: 6
            y: 6
            width: 16
            height: 16
            commands: Icons.invite_person
            color: row.speaking ? Theme.success_text : Theme.accent
        }
    }

    BodyText {
        objectName: "name"
        x: 40
        width: 198
        height: 36
        text: row.name !== "" ? row.name : row.label
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font.weight: row.speaking ? Font.DemiBold : Font.Normal
        color: row.speaking ? Theme.text : Theme.text_body
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
