pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// A settings row that turns one option on or off: title and hint on the left,
// a 48 × 28 switch 20 px from the right edge. Only the switch flips it; a flip
// writes `checked`, then raises `toggled` with the new value. Setting
// `checked` from outside moves the knob and raises nothing.
Item {
    id: root

    property string title: ""
    property string hint: ""
    property bool checked: false
    property bool divider_above: false
    readonly property real knob_x: checked ? 23 : 3

    signal toggled(bool value)

    function flip() {
        root.checked = !root.checked;
        root.toggled(root.checked);
    }

    implicitHeight: Math.max(texts.implicitHeight, 28) + 36

    PartLoader {
        objectName: "divider_part"
        active: root.divider_above
        width: root.width
        height: 1
        sourceComponent: Divider {
        }
    }

    ColumnLayout {
        id: texts

        x: Theme.space_250
        y: 18 + Math.max(0, root.height - 36 - implicitHeight) / 2
        width: Math.max(0, root.width - 108)
        spacing: Theme.space_025

        TitleText {
            objectName: "title"
            Layout.fillWidth: true
            text: root.title
            wrapMode: Text.Wrap

            Accessible.role: Accessible.StaticText
            Accessible.name: root.title
        }

        BodyText {
            objectName: "hint"
            Layout.fillWidth: true
            text: root.hint
            wrapMode: Text.Wrap
            font.pixelSize: Theme.font_default
            color: Theme.text_secondary

            Accessible.role: Accessible.StaticText
            Accessible.name: root.hint
        }
    }

    SwitchTrack {
        x: root.width - 20 - 48
        y: 18 + Math.max(0, root.height - 36 - 28) / 2
        checked: root.checked
        accessible_name: root.title
        knob_shadow: true
        knob_easing: Easing.BezierSpline
        knob_curve: [0, 0, 0.58, 1, 1, 1]
        onFlipped: root.flip()
    }
}
