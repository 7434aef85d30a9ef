pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The card over the bottom of the picture while the host does not apply
// this viewer's input, with the administrator-mode request where offered.
Item {
    id: root

    required property SessionWindowFacade win
    readonly property bool button_shown: win.admin_mode_button_shown
    readonly property real preferred: 14 + 16 + 12 + text.implicitWidth + (button_shown ? 12 + 210 : 0) + 6

    width: Math.min(win.picture_width - 24, preferred + 24)
    height: 52
    x: (win.fit_width - width) / 2
    y: (win.fit_height + win.picture_height) / 2 - 52 - 16

    Rectangle {
        anchors.fill: parent
        color: Theme.surface_overlay_card
        border.width: 1
        border.color: Theme.error
        radius: Theme.radius_175

        PathIcon {
            x: 14
            y: 18
            width: 16
            height: 16
            color: Theme.error_text
            commands: Icons.pointer
        }
        BodyText {
            id: text
            objectName: "text"
            x: 14 + 16 + 12
            width: Math.max(0, root.width - x - 6 - (root.button_shown ? 210 + 12 : 0))
            height: 52
            text: "Только просмотр: " + root.win.input_state_text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        PartLoader {
            objectName: "admin_button"
            active: root.button_shown
            x: root.width - 6 - 210
            sourceComponent: SessionRequestButton {
                label: root.win.admin_mode_state === AdminMode.Entering ? "Ждём ответа…" : "Режим администратора"
                onClicked: {
                    if (root.win.admin_mode_state !== AdminMode.Entering)
                        root.win.request_admin_mode();
                }
            }
        }
    }
}
