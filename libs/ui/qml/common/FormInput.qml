pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The one-line field of the main window's forms: a dark rounded box with an
// optional fixed prefix, a grey placeholder while empty, an amber border and
// ring while focused and a red border while its owner marks it invalid.
// The owner binds `text` and hears `edited` (each user edit) and `accepted`
// (Return).
Rectangle {
    id: root

    property alias text: input.text
    property string placeholder: ""
    property string label: ""
    property string prefix: ""
    property bool monospace: false
    property bool password: false
    property bool invalid: false
    property real box_width: 0
    property real box_height: 44
    property real font_size: Theme.font_large
    property real right_inset: Theme.space_175
    readonly property real left_inset: prefix !== "" ? Theme.space_400 : Theme.space_175
    readonly property string accessible_label: label !== "" ? label : placeholder
    readonly property string family: monospace ? Theme.family_mono : Theme.family_sans
    // The input itself, for the keyboard focus.
    readonly property alias input: input

    signal accepted
    signal edited(string text)

    implicitWidth: box_width
    implicitHeight: box_height
    radius: Theme.radius_125
    color: Theme.surface_sunken
    border.width: 1
    border.color: {
        if (input.activeFocus)
            return Theme.accent;
        return root.invalid ? Theme.error_border : Theme.border;
    }

    PartLoader {
        objectName: "focus_ring"
        active: input.activeFocus
        x: -Theme.space_050
        y: -Theme.space_050
        width: root.width + 2 * Theme.space_050
        height: root.height + 2 * Theme.space_050
        sourceComponent: Rectangle {
            color: "transparent"
            radius: Theme.radius_175
            border.width: 3
            border.color: Theme.focus_ring
        }
    }

    PartLoader {
        objectName: "prefix"
        active: root.prefix !== ""
        x: Theme.space_175
        height: root.height
        sourceComponent: MonoText {
            objectName: "prefix_text"
            height: root.height
            text: root.prefix
            font.pixelSize: Theme.font_default
            color: Theme.text_muted
            verticalAlignment: Text.AlignVCenter
            Accessible.name: root.prefix
        }
    }

    TextInput {
        id: input

        objectName: "input"
        x: root.left_inset
        activeFocusOnTab: true
        width: Math.max(0, root.width - root.left_inset - root.right_inset)
        height: root.height
        clip: true
        enabled: root.enabled
        font.family: root.family
        font.pixelSize: Math.max(1, Math.round(root.font_size))
        color: Theme.text
        verticalAlignment: TextInput.AlignVCenter
        echoMode: root.password ? TextInput.Password : TextInput.Normal
        selectByMouse: true
        selectionColor: Theme.selection
        selectedTextColor: Theme.selection_text
        onTextEdited: root.edited(text)
        onAccepted: root.accepted()

        Accessible.role: Accessible.EditableText
        Accessible.name: root.accessible_label
        Accessible.description: input.text
    }

    PartLoader {
        objectName: "placeholder"
        active: input.text === ""
        x: root.left_inset
        width: Math.max(0, root.width - root.left_inset - root.right_inset)
        height: root.height
        sourceComponent: BodyText {
            objectName: "placeholder_text"
            text: root.placeholder
            font.family: root.family
            font.pixelSize: Math.max(1, Math.round(root.font_size))
            color: Theme.text_faint
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Accessible.name: root.placeholder
        }
    }
}
