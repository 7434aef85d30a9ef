import QtQuick
import Zavlink.Ui

// What the account section's parts type and choose: kept here so it
// survives the form and the panel being rebuilt.
QtObject {
    id: root

    property MainWindowFacade main
    property AccountPageFacade account
    property real content_width: 1000
    property bool new_account_mode: false
    property bool show_password: false
    property string email: ""
    property string password: ""
    property bool confirming_delete: false
    property string delete_password: ""
    readonly property bool can_submit: root.account ? root.account.can_submit(root.account.account_busy, root.email, root.password, root.new_account_mode) : false

    onEmailChanged: {
        if (root.account)
            root.account.account_form_edited();
    }
    onPasswordChanged: {
        if (root.account)
            root.account.account_form_edited();
    }

    function submit() {
        if (!root.can_submit)
            return;
        if (root.new_account_mode)
            root.account.account_register(root.email, root.password);
        else
            root.account.account_sign_in(root.email, root.password);
    }
}
