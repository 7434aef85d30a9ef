pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// Calling one more participant from the call view. A request goes to the
// controller; the pop-up closes only when no message came back, so a refused
// ID stays in the field with the reason under it.
CallPopupFrame {
    id: root

    // The element the pop-up is placed against.
    property Item host: null
    readonly property point place: CallViewMath.add_to_call_popup_place(host ? host.width : 0, host ? host.height : 0)

    objectName: "add_to_call_popup"
    caption: "ДОБАВИТЬ В ЗВОНОК"
    // The keys go to the form at once: typing, Tab, Enter, and Escape closes.
    focus: true
    width: 380
    x: host ? place.x : 8
    y: host ? place.y : 72

    AddToCallForm {
        objectName: "form"
        width: 380
        status_text: UiState.invite_status
        contacts: UiState.invite_candidates
        onCall: id => {
            UiState.invite(id);
            if (UiState.invite_status === "")
                root.close();
        }
    }
}
