pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// A clickable element's stop in the window's Tab order, for elements that
// are no text input: it fills its parent and takes the keyboard focus for
// it, draws the soft ring 4 px around it while it has the focus, and Space
// or Enter press the element. An inactive stop is passed over.
Item {
    id: root

    property bool active: true
    // The element's corner radius; the ring keeps 4 px from its edge.
    property real element_radius: Theme.radius_125
    // False: the element draws its own ring (on this stop's activeFocus).
    property bool ring: true
    // False: Enter is no press here but goes on to the items around the
    // stop, as a tick box leaves it to the form it is in.
    property bool enter_presses: true

    signal activated

    anchors.fill: parent
    // Qt keeps a focused item on the Tab order: a stop turned inactive under
    // the focus leaves it once the focus goes.
    activeFocusOnTab: root.active || root.activeFocus
    Keys.onSpacePressed: root.press()
    Keys.onReturnPressed: event => root.enter(event)
    Keys.onEnterPressed: event => root.enter(event)

    // A stop that turned inactive while it had the focus presses nothing.
    function press() {
        if (root.active)
            root.activated();
    }
    function enter(event) {
        if (root.enter_presses)
            root.press();
        else
            event.accepted = false;
    }

    PartLoader {
        objectName: "key_focus_ring"
        active: root.ring && root.activeFocus
        sourceComponent: FocusRing {
            x: -Theme.space_050
            y: -Theme.space_050
            width: root.width + 2 * Theme.space_050
            height: root.height + 2 * Theme.space_050
            radius: root.element_radius + Theme.space_050
        }
    }
}
