import QtQuick
import QtQuick.Templates as T
import Zavlink.Ui

// The question under "Выйти из группы": leaving cannot be undone from this
// side (only the owner can add this device back), so it is asked first.
T.Popup {
    id: root

    property string group_title: ""
    // Asked from the keyboard: the header button that gets the keys back.
    property ChatHeaderButton keys_from: null
    property bool keys_on_cancel: false

    signal leave_chosen

    // From the keyboard the keys land on "Отмена", the way back first, and
    // return to the button when the question closes.
    function ask(from_keys) {
        root.keys_from = from_keys;
        root.open();
    }

    width: 240
    implicitHeight: contentItem ? contentItem.implicitHeight + topPadding + bottomPadding : 0
    padding: Theme.space_050
    margins: Theme.space_100
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    onOpened: root.keys_on_cancel = root.keys_from !== null
    onClosed: {
        const back = root.keys_from;
        root.keys_from = null;
        root.keys_on_cancel = false;
        if (back)
            back.take_keys();
    }

    background: Rectangle {
        objectName: "leave_menu_frame"
        radius: Theme.radius_125
        color: Theme.surface_menu
        border.width: 1
        border.color: Theme.border
    }

    contentItem: Column {
        spacing: Theme.space_025

        BodyText {
            objectName: "leave_question"
            x: Theme.space_150
            width: 208
            topPadding: Theme.space_075
            text: "Выйти из группы «" + root.group_title + "»?"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.weight: Font.DemiBold
            color: Theme.text

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        CaptionText {
            x: Theme.space_150
            width: 208
            bottomPadding: Theme.space_050
            text: "Её сообщения перестанут приходить; вернуть вас сможет только владелец группы."
            wrapMode: Text.WordWrap
            color: Theme.text_secondary

            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        MessageMenuEntry {
            objectName: "leave_confirm_entry"
            width: 232
            label: "Выйти"
            danger: true
            onChosen: {
                root.close();
                root.leave_chosen();
            }
        }
        MessageMenuEntry {
            objectName: "leave_cancel_entry"
            width: 232
            label: "Отмена"
            wants_keys: root.keys_on_cancel
            onChosen: root.close()
        }
    }
}
