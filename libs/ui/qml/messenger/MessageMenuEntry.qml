pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// One action of a message's menu; `danger` draws it red. A stop of the
// menu's Tab order: Space or Enter chooses it.
Rectangle {
    id: root

    property string label: ""
    property bool danger: false

    // The entry takes the keys each time this turns true, and when it is
    // made with it true.
    property bool wants_keys: false
    readonly property bool has_keys: stop.activeFocus

    signal chosen

    function take_keys() {
        stop.forceActiveFocus(Qt.TabFocusReason);
    }
    function drop_keys() {
        stop.focus = false;
    }

    onWants_keysChanged: {
        if (root.wants_keys)
            root.take_keys();
    }
    Component.onCompleted: {
        if (root.wants_keys)
            root.take_keys();
    }

    width: 182
    height: 34
    radius: Theme.radius_100
    color: area.containsMouse ? Theme.surface_hover : "transparent"

    Accessible.role: Accessible.Button
    Accessible.name: root.label

    ClickArea {
        id: area

        onClicked: root.chosen()
    }
    TabStop {
        id: stop

        objectName: "key_stop"
        // Drawn inside: 4 px outside would reach the menu's frame.
        ring: false
        onActivated: root.chosen()
    }
    PartLoader {
        objectName: "key_focus_ring"
        active: stop.activeFocus
        sourceComponent: FocusRing {
            width: root.width
            height: root.height
            radius: root.radius
        }
    }

    BodyText {
        x: Theme.space_150
        height: 34
        verticalAlignment: Text.AlignVCenter
        text: root.label
        color: root.danger ? Theme.error_text : Theme.text
    }
}
