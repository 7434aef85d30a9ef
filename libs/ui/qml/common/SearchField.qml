pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The single-line search box: magnifier, grey hint while empty, an amber
// border and ring while focused. Every edit is passed on (`edited`), Enter
// too (`accepted`); a text set by the parent is not reported back.
Item {
    id: root

    property color background: Theme.surface_search
    property color border_color: Theme.border_subtle
    property string label: ""
    property string placeholder: ""
    property string text: ""
    readonly property alias input: field

    signal edited(string text)
    signal accepted

    // Selection by UTF-8 byte offsets, as assistive technology asks for it.
    function select_utf8(start, end) {
        field.select(UiText.utf8_offset_to_index(field.text, start), UiText.utf8_offset_to_index(field.text, end));
    }

    // Replaces the text as if typed.
    function set_value(value) {
        // The same text is still reported, as a typed edit would be.
        if (field.text === value)
            root.edited(value);
        else
            field.text = value;
    }

    implicitHeight: 44
    height: 44

    Rectangle {
        objectName: "body"
        anchors.fill: parent
        radius: Theme.radius_125
        color: root.background
        border.width: 1
        border.color: field.activeFocus ? Theme.accent : root.border_color

        PartLoader {
            objectName: "focus_ring_part"
            active: field.activeFocus
            sourceComponent: MemberRowOutline {
                row_width: root.width
            }
        }

        MemberRowIcon {
            objectName: "magnifier"
            commands: Icons.search
        }

        TextInput {
            id: field

            objectName: "input"
            x: 42
            activeFocusOnTab: true
            width: Math.max(0, root.width - 56)
            height: 44
            clip: true
            text: root.text
            font.family: Theme.family_sans
            font.pixelSize: Theme.font_large
            color: Theme.text
            selectionColor: Theme.selection
            selectedTextColor: SchemePalette.background
            verticalAlignment: TextInput.AlignVCenter
            selectByMouse: true
            // Typing, pasting and an assistive set-value all end here; a text
            // the parent set is already equal and is not reported back.
            onTextChanged: {
                if (text === root.text)
                    return;
                root.text = text;
                root.edited(text);
            }
            onAccepted: root.accepted()

            Accessible.role: Accessible.EditableText
            Accessible.name: root.label !== "" ? root.label : root.placeholder
            Accessible.editable: true
        }

        PartLoader {
            objectName: "placeholder_part"
            active: root.text === ""
            sourceComponent: MemberRowText {
                row_width: root.width
                text: root.placeholder
            }
        }
    }
}
