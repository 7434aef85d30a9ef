import QtQuick
import Zavlink.Ui

// Calling one more participant into the session's call: the shared form,
// its ID bound to the window's; a request goes to the controller and
// closes the pop-up.
SessionPopupFrame {
    id: root

    required property SessionWindowFacade win

    objectName: "add_to_call_popup"
    caption: "ДОБАВИТЬ В ЗВОНОК"
    width: 380

    AddToCallForm {
        objectName: "form"
        width: 368
        text: root.win.invite_id_text
        contacts: root.win.invite_candidates
        onTextChanged: root.win.invite_id_text = text
        onCall: id => {
            root.win.invite_by_id(id);
            root.close();
        }
    }
}
