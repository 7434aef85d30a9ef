import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// Deleting the account in two steps: "Удалить аккаунт", then the password,
// "Отмена" and "Удалить навсегда" (only with a password, once). The step
// stays open for the answer: a wrong password is said under the panel and
// the field waits for the next one; a deleted account takes the panel away.
RowLayout {
    id: root

    required property AccountFormState section
    readonly property bool busy: root.section.account.account_busy
    readonly property bool can_confirm: !root.busy && root.section.delete_password !== ""

    // The password step takes the keys at once, and gives them back to
    // "Удалить аккаунт" when it closes with them.
    function open_step() {
        root.section.confirming_delete = true;
        password_field.input.forceActiveFocus(Qt.OtherFocusReason);
    }
    function close_step() {
        let had_keys = false;
        for (let at = root.Window.activeFocusItem; at && !had_keys; at = at.parent)
            had_keys = at === password_field || at === cancel_button || at === confirm_button;
        root.section.delete_password = "";
        root.section.confirming_delete = false;
        if (had_keys)
            delete_stop.forceActiveFocus(Qt.OtherFocusReason);
    }
    function cancel_delete() {
        root.close_step();
    }
    // Deletes once: the password is gone from the field before the request
    // goes, and the button is inert while it runs. Enter in the password
    // field comes here too, and does nothing without a password.
    function confirm_delete() {
        if (!root.can_confirm)
            return;
        const password = root.section.delete_password;
        root.section.delete_password = "";
        root.section.account.account_delete(password);
    }

    spacing: Theme.space_100

    Rectangle {
        objectName: "delete_account_button"
        visible: !root.section.confirming_delete
        Layout.preferredWidth: delete_row.implicitWidth
        Layout.preferredHeight: 40
        radius: Theme.radius_125
        border.width: 1
        border.color: Theme.error_outline
        opacity: root.busy ? 0.45 : 1
        color: delete_area.containsMouse && !root.busy ? Theme.error_surface : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: "Удалить аккаунт"

        Row {
            id: delete_row

            leftPadding: Theme.space_200
            rightPadding: Theme.space_200
            spacing: Theme.space_100

            PathIcon {
                y: Theme.space_150
                width: 16
                height: 16
                color: Theme.error_text
                commands: Icons.trash
            }

            BodyText {
                height: 40
                verticalAlignment: Text.AlignVCenter
                text: "Удалить аккаунт"
                font.pixelSize: Theme.font_large
                font.weight: Font.Medium
                color: Theme.error_text
            }
        }

        MouseArea {
            id: delete_area

            anchors.fill: parent
            enabled: !root.busy
            hoverEnabled: true
            cursorShape: root.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: root.open_step()
        }

        TabStop {
            id: delete_stop

            active: !root.busy
            onActivated: root.open_step()
        }
    }

    FormInput {
        id: password_field

        objectName: "delete_password_field"
        visible: root.section.confirming_delete
        Layout.preferredWidth: 220
        Layout.preferredHeight: 40
        box_width: 220
        box_height: 40
        placeholder: "Пароль для удаления"
        label: "Пароль для удаления аккаунта"
        password: true
        text: root.section.delete_password
        onTextChanged: root.section.delete_password = text
        onAccepted: root.confirm_delete()
    }

    OutlineButton {
        id: cancel_button

        objectName: "delete_cancel_button"
        visible: root.section.confirming_delete
        button_height: 40
        font_size: Theme.font_default
        label: "Отмена"
        onClicked: root.cancel_delete()
    }

    DangerButton {
        id: confirm_button

        objectName: "delete_confirm_button"
        visible: root.section.confirming_delete
        button_height: 40
        font_size: Theme.font_default
        label: "Удалить навсегда"
        active: root.can_confirm
        onClicked: root.confirm_delete()

        TabStop {
            active: root.can_confirm
            onActivated: root.confirm_delete()
        }
    }
}
