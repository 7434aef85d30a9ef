import QtQuick
import Zavlink.Ui

// One square action of the conversation header; `label` is only its
// accessible name. A stop of the Tab order: Space or Enter presses it, and
// `by_keys` tells the handler so.
Item {
    id: root

    property string label: ""
    property string icon: ""
    property real icon_size: 19
    property real icon_inset: 12.5
    property color icon_color: area.containsMouse ? Theme.text : Theme.text_secondary

    // True while a key press is being handled.
    property bool by_keys: false

    signal clicked

    function take_keys() {
        stop.forceActiveFocus(Qt.TabFocusReason);
    }

    implicitWidth: 44
    width: 44
    height: 76

    Rectangle {
        y: 16
        width: 44
        height: 44
        radius: Theme.radius_125
        color: {
            if (area.pressed)
                return Theme.surface_raised;
            return area.containsMouse ? Theme.surface_hover : "transparent";
        }

        Accessible.role: Accessible.Button
        Accessible.name: root.label

        ClickArea {
            id: area

            onClicked: root.clicked()
        }
        TabStop {
            id: stop

            objectName: "key_stop"
            onActivated: {
                root.by_keys = true;
                root.clicked();
                root.by_keys = false;
            }
        }

        PathIcon {
            x: root.icon_inset
            y: root.icon_inset
            width: root.icon_size
            height: root.icon_size
            stroke_width: 1.8
            commands: root.icon
            color: root.icon_color
        }
    }
}
