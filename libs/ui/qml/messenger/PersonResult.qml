pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// One person offered for a chat: avatar, name, the ID (monospaced) with the
// presence after it, and "Написать". A click raises `clicked`.
Item {
    id: root

    property string letter: "?"
    property string status: ""
    property string id_text: ""
    // What a click hands back (the row's `id`).
    property string person_id: ""
    property string name: ""
    property var avatar
    property int hue: 0
    property bool has_avatar: false
    property bool online: false

    signal clicked

    implicitHeight: 62
    height: 62

    Rectangle {
        anchors.fill: parent
        radius: Theme.radius_150
        color: area.containsMouse ? Theme.surface_hover : Theme.surface_card
        border.width: 1
        border.color: Theme.border_subtle

        Accessible.role: Accessible.Button
        Accessible.name: "Написать " + root.name
    }

    ClickArea {
        id: area

        objectName: "person_area"
        onClicked: root.clicked()
    }

    Avatar {
        x: Theme.space_150
        y: 11
        size: 40
        photo: root.avatar
        has_photo: root.has_avatar
        initials: root.letter
        color_seed: root.hue
        show_online: root.online
        backdrop_color: area.containsMouse ? Theme.surface_hover : Theme.surface_card
    }

    Column {
        x: 64
        width: Math.max(0, root.width - 76 - action.implicitWidth - 12)
        anchors.verticalCenter: parent.verticalCenter

        TitleText {
            objectName: "name"
            width: parent.width
            text: root.name
            elide: Text.ElideRight
            maximumLineCount: 1

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Row {
            width: parent.width

            MonoText {
                id: id_label

                text: root.id_text

                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            PartLoader {
                objectName: "status_part"
                active: root.status !== ""
                visible: active
                width: Math.max(0, parent.width - id_label.width)
                sourceComponent: CaptionText {
                    text: " · " + root.status
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: root.online ? Theme.success_text : Theme.text_muted
                }
            }
        }
    }

    BodyText {
        id: action

        x: root.width - 12 - width
        height: 62
        verticalAlignment: Text.AlignVCenter
        text: "Написать"
        font.weight: Font.DemiBold
        color: area.containsMouse ? Theme.accent_text : Theme.accent

        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
