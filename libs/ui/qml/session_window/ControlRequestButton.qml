pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// The card over the bottom of the picture while control can be asked for:
// what became of the request, and the amber button that sends it.
Item {
    id: root

    required property SessionWindowFacade win
    readonly property int state_code: win.control_request_state
    readonly property bool waiting: state_code === ControlRequest.Waiting
    readonly property bool refused: state_code === ControlRequest.Refused
    readonly property string status_text: {
        if (waiting)
            return "Ждём ответа на том компьютере…";
        if (refused)
            return "В управлении отказали";
        if (state_code === ControlRequest.Unavailable)
            return "Сейчас управление недоступно";
        return "Вы смотрите без управления";
    }
    readonly property string button_label: refused || state_code === ControlRequest.Unavailable ? "Попросить ещё раз" : "Попросить управление"
    readonly property real preferred: 14 + 16 + 12 + status.implicitWidth + (!waiting ? 12 + 210 : 0) + 6

    width: Math.min(win.picture_width - 24, preferred + 24)
    height: 52
    x: (win.fit_width - width) / 2
    y: (win.fit_height + win.picture_height) / 2 - 52 - 16

    Rectangle {
        objectName: "card"
        anchors.fill: parent
        color: Theme.surface_overlay_card
        border.width: 1
        border.color: root.refused ? Theme.error : Theme.border_subtle
        radius: Theme.radius_175

        PathIcon {
            x: 14
            y: 18
            width: 16
            height: 16
            color: Theme.accent
            commands: Icons.pointer
        }
        BodyText {
            id: status
            objectName: "status"
            x: 14 + 16 + 12
            width: Math.max(0, root.width - x - 6 - (loader.active ? 210 + 12 : 0))
            height: 52
            text: root.status_text
            color: root.refused ? Theme.error_text : Theme.text_body
            verticalAlignment: Text.AlignVCenter
        }
        PartLoader {
            id: loader
            objectName: "request_button"
            active: !root.waiting
            x: root.width - 6 - 210
            sourceComponent: SessionRequestButton {
                label: root.button_label
                onClicked: root.win.request_control()
            }
        }
    }
}
