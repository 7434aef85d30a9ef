import QtQuick
import Zavlink.Ui

// A whole number of pixels: "−", the number with " px", "+" in one 144 × 40
// frame. Typing passes the text on as it is; a step keeps it within 0…4000.
// Every change made here writes `text`, then raises `edited` with it.
Rectangle {
    id: root

    property string label: ""
    property string text: ""
    readonly property string decrease_label: "Уменьшить: " + label
    readonly property string increase_label: "Увеличить: " + label
    readonly property alias input: field

    signal edited(string text)

    function step(delta) {
        root.text = UiNav.pixel_step(root.text, delta);
        root.edited(root.text);
    }

    function select_utf8(start, end) {
        field.select(UiText.utf8_offset_to_index(field.text, start), UiText.utf8_offset_to_index(field.text, end));
    }

    function set_value(value) {
        // The same text is still reported, as a typed edit would be.
        if (field.text === value)
            root.edited(value);
        else
            field.text = value;
    }

    width: 144
    height: 40
    implicitWidth: 144
    implicitHeight: 40
    color: Theme.surface_sunken
    radius: Theme.radius_125
    border.width: 1
    border.color: field.activeFocus ? Theme.accent : Theme.border

    Accessible.role: Accessible.SpinBox
    Accessible.name: root.label

    Rectangle {
        objectName: "decrease"
        width: 40
        height: 40
        radius: 9
        color: decrease_area.containsMouse ? Theme.surface_hover : "transparent"

        Accessible.role: Accessible.Button
        Accessible.name: root.decrease_label

        ClickArea {
            id: decrease_area

            objectName: "decrease_area"
            onClicked: root.step(-1)
        }

        BodyText {
            anchors.centerIn: parent
            text: "−"
            font.pixelSize: Theme.font_heading
            color: decrease_area.containsMouse ? Theme.text : Theme.text_secondary

            Accessible.role: Accessible.StaticText
            Accessible.name: "−"
        }
    }

    Row {
        objectName: "value_box"
        x: 40 + (64 - width) / 2
        height: 40

        TextInput {
            id: field

            objectName: "input"
            width: Math.max(contentWidth, 14)
            activeFocusOnTab: true
            // A spin box's arrows: one step each, as the buttons do.
            Keys.onUpPressed: root.step(1)
            Keys.onDownPressed: root.step(-1)
            height: 40
            text: root.text
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            font.family: Theme.family_mono
            font.pixelSize: Theme.font_default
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

            Accessible.role: Accessible.EditableText
            Accessible.name: root.label
            Accessible.editable: true
        }

        MonoText {
            height: 40
            text: " px"
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Theme.font_default
            color: Theme.text

            Accessible.role: Accessible.StaticText
            Accessible.name: " px"
        }
    }

    Rectangle {
        objectName: "increase"
        x: 104
        width: 40
        height: 40
        radius: 9
        color: increase_area.containsMouse ? Theme.surface_hover : "transparent"

        Accessible.role: Accessible.Button
        Accessible.name: root.increase_label

        ClickArea {
            id: increase_area

            objectName: "increase_area"
            onClicked: root.step(1)
        }

        BodyText {
            anchors.centerIn: parent
            text: "+"
            font.pixelSize: Theme.font_heading
            color: increase_area.containsMouse ? Theme.text : Theme.text_secondary

            Accessible.role: Accessible.StaticText
            Accessible.name: "+"
        }
    }
}
