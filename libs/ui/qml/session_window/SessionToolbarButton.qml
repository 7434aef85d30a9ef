import QtQuick
import Zavlink.Ui

// One 44 × 44 button of the session toolbar: a line icon, hover and press
// feedback, an amber tint while what it controls is on, grey and inert while
// it cannot be used, and no width at all while it is collapsed.
Item {
    id: root

    property string icon: ""
    property string label: ""
    property bool shown: true
    property bool active: false
    // `enabled` would also stop the hover that carries the hint, so the
    // button keeps its own flag.
    property bool usable: true
    readonly property bool hovered: shown && touch.containsMouse
    readonly property color icon_colour: !usable ? Theme.text_disabled : active ? Theme.accent : Theme.text_body

    signal clicked

    implicitWidth: shown ? 44 : 0
    implicitHeight: 44
    width: implicitWidth
    height: 44
    clip: !shown

    Rectangle {
        id: face
        objectName: "face"
        visible: root.shown
        width: root.shown ? 44 : 0
        height: 44
        radius: Theme.radius_125
        color: root.active ? Theme.accent_wash : root.usable && touch.pressed ? Theme.surface_pressed : root.usable && touch.containsMouse ? Theme.surface_raised : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: root.label

        MouseArea {
            id: touch
            objectName: "touch"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: root.usable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: {
                if (root.usable)
                    root.clicked();
            }
        }

        PathIcon {
            x: (face.width - 18) / 2
            y: 13
            width: 18
            height: 18
            commands: root.icon
            color: root.icon_colour
        }
    }
}
