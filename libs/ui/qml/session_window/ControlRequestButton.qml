import QtQuick
import Zavlink.Ui

// The card over the bottom of the picture while control can be asked for:
// what became of the request, and the amber button that sends it.
PictureNoticeCard {
    id: root

    readonly property int state_code: win.control_request_state
    readonly property bool waiting: state_code === ControlRequest.Waiting
    readonly property bool refused: state_code === ControlRequest.Refused

    border_color: refused ? Theme.error : Theme.border_subtle
    text_name: "status"
    text: {
        if (waiting)
            return "Ждём ответа на том компьютере…";
        if (refused)
            return "В управлении отказали";
        if (state_code === ControlRequest.Unavailable)
            return "Сейчас управление недоступно";
        return "Вы смотрите без управления";
    }
    text_color: refused ? Theme.error_text : Theme.text_body
    button_name: "request_button"
    button_shown: !waiting
    button_label: refused || state_code === ControlRequest.Unavailable ? "Попросить ещё раз" : "Попросить управление"
    onButton_clicked: root.win.request_control()
}
