pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// One person of the new-chat dialog's list: avatar, name, the ID (and nick)
// in grey monospace, and a tick box. A click asks for the tick to flip; the
// row shows only what the list says. Like a tick box, Space ticks and Enter
// is the form's: the row raises `submitted` for it.
Item {
    id: root

    property string id_text: ""
    property string letter: "?"
    property string subtitle: ""
    property string name: ""
    property var avatar
    property int hue: 0
    property bool has_avatar: false
    property bool selected: false
    property bool staff: false
    // The row has the keyboard focus (its list keeps it in sight).
    readonly property bool key_focused: key_stop.activeFocus

    signal clicked
    signal submitted

    height: 56
    Keys.onReturnPressed: root.submitted()
    Keys.onEnterPressed: root.submitted()

    Rectangle {
        objectName: "row_body"
        anchors.fill: parent
        radius: Theme.radius_125
        color: root.selected ? Theme.accent_wash : area.containsMouse ? Theme.surface_hover_subtle : "transparent"

        Accessible.role: Accessible.CheckBox
        Accessible.checked: root.selected
        Accessible.name: root.name
    }

    ClickArea {
        id: area

        objectName: "row_area"
        onClicked: root.clicked()
    }

    Avatar {
        x: Theme.space_100
        y: 9
        size: 38
        photo: root.avatar
        has_photo: root.has_avatar
        initials: root.letter
        color_seed: root.hue
        verified: root.staff
        backdrop_color: Theme.surface
    }

    Column {
        x: 58
        width: Math.max(0, root.width - 58 - 12 - 20 - 12)
        anchors.verticalCenter: parent.verticalCenter

        BodyText {
            objectName: "name"
            width: parent.width
            text: root.name
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.font_default
            font.weight: Font.DemiBold
            color: Theme.text

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        MonoText {
            objectName: "subtitle"
            width: parent.width
            text: root.subtitle
            elide: Text.ElideRight
            maximumLineCount: 1

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // Tab reaches every person; Space ticks or unticks, as a click does.
    TabStop {
        id: key_stop

        ring: false
        enter_presses: false
        onActivated: root.clicked()
    }

    PartLoader {
        objectName: "focus_outline"
        active: key_stop.activeFocus
        sourceComponent: MemberRowOutline {
            row_width: root.width
            height: root.height + 8
        }
    }

    Rectangle {
        objectName: "tick_box"
        x: root.width - 12 - 20
        y: 18
        width: 20
        height: 20
        radius: Theme.radius_075
        color: root.selected ? Theme.accent : "transparent"
        border.width: root.selected ? 0 : 1.5
        border.color: Theme.border_hover

        PartLoader {
            objectName: "tick_part"
            active: root.selected
            visible: active
            x: 3
            y: 3
            width: 14
            height: 14
            sourceComponent: PathIcon {
                commands: Icons.check
                stroke_width: 3
                color: Theme.on_accent
            }
        }
    }
}
