pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// A card over the bottom of the picture: the pointer icon, a line saying
// how input stands, and an amber request button at the right end while one
// is offered. The card is as wide as its content, within the screen area:
// over a narrow picture it reaches past the picture's sides.
Item {
    id: root

    required property SessionWindowFacade win
    property alias text: line.text
    property alias text_color: line.color
    property alias text_elide: line.elide
    property color icon_color: Theme.accent
    property color border_color: Theme.border_subtle
    // The names the line and the button's loader are found by.
    property string text_name: "text"
    property string button_name: ""
    property bool button_shown: false
    property string button_label: ""
    readonly property real preferred: 14 + 16 + 12 + line.implicitWidth + (button_shown ? 12 + 210 : 0) + 6

    signal button_clicked

    width: Math.min(win.fit_width - 24, preferred + 24)
    height: 52
    x: (win.fit_width - width) / 2
    y: (win.fit_height + win.picture_height) / 2 - 52 - 16

    Rectangle {
        objectName: "card"
        anchors.fill: parent
        color: Theme.surface_overlay_card
        border.width: 1
        border.color: root.border_color
        radius: Theme.radius_175

        PathIcon {
            x: 14
            y: 18
            width: 16
            height: 16
            color: root.icon_color
            commands: Icons.pointer
        }
        BodyText {
            id: line
            objectName: root.text_name
            x: 14 + 16 + 12
            width: Math.max(0, root.width - x - 6 - (root.button_shown ? 210 + 12 : 0))
            height: 52
            verticalAlignment: Text.AlignVCenter
        }
        PartLoader {
            objectName: root.button_name
            active: root.button_shown
            x: root.width - 6 - 210
            sourceComponent: SessionRequestButton {
                label: root.button_label
                onClicked: root.button_clicked()
            }
        }
    }
}
