pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The profile page's "Аккаунт" section: the sign-in form while nobody is
// signed in, the account panel after. It keeps what the form and the delete
// step type, so neither loses it when it is rebuilt.
ColumnLayout {
    id: root

    property MainWindowFacade main
    readonly property AccountPageFacade account: root.main ? root.main.account : null
    readonly property bool signed_in: root.account ? root.account.account_signed_in : false
    property real content_width: root.main ? root.main.page_content_width : root.width
    property alias new_account_mode: form_state.new_account_mode
    property alias show_password: form_state.show_password
    property alias email: form_state.email
    property alias password: form_state.password
    property alias confirming_delete: form_state.confirming_delete
    property alias delete_password: form_state.delete_password

    // Signed in, the password is no longer needed; whichever tab made the
    // account, the form after a sign-out offers to sign in, and the next
    // account's panel starts without the delete step.
    onSigned_inChanged: {
        if (root.signed_in)
            form_state.password = "";
        form_state.new_account_mode = false;
        form_state.confirming_delete = false;
        form_state.delete_password = "";
    }

    spacing: Theme.space_250

    AccountFormState {
        id: form_state

        main: root.main
        account: root.account
        content_width: root.content_width
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.space_075

        RowLayout {
            spacing: Theme.space_125

            TitleText {
                text: "Аккаунт"
                font.pixelSize: Theme.font_window_title
                font.weight: Font.Bold
                font.letterSpacing: -0.3
            }

            TextChip {
                objectName: "account_badge"
                text: root.signed_in ? "вы вошли" : "необязательно"
                text_color: root.signed_in ? Theme.success_text_pale : Theme.text_secondary
                background: root.signed_in ? Theme.success_tile : Theme.surface_raised
            }
        }

        BodyText {
            Layout.fillWidth: true
            text: root.signed_in ? "Ваши компьютеры в одном списке и одни контакты на всех них." : "Без аккаунта работает всё. С ним — ваши компьютеры в одном списке и одни контакты на всех них."
            wrapMode: Text.WordWrap
            font.pixelSize: Theme.font_large
            color: Theme.text_secondary
        }
    }

    PartLoader {
        objectName: "sign_in_form_part"
        Layout.fillWidth: true
        visible: active
        active: root.account !== null && !root.signed_in

        sourceComponent: AccountSignInForm {
            section: form_state
        }
    }

    PartLoader {
        objectName: "account_panel_part"
        Layout.fillWidth: true
        visible: active
        active: root.account !== null && root.signed_in

        sourceComponent: AccountPanel {
            section: form_state
        }
    }
}
