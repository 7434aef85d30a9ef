pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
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
    property bool new_account_mode: false
    property bool show_password: false
    property string email: ""
    property string password: ""
    property bool confirming_delete: false
    property string delete_password: ""
    readonly property bool can_submit: root.account ? root.account.can_submit(root.account.account_busy, root.email, root.password, root.new_account_mode) : false

    function submit() {
        if (!root.can_submit)
            return;
        if (root.new_account_mode)
            root.account.account_register(root.email, root.password);
        else
            root.account.account_sign_in(root.email, root.password);
    }

    onSigned_inChanged: {
        if (root.signed_in)
            root.password = "";
    }

    spacing: 20

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        RowLayout {
            spacing: 10

            T.Label {
                text: "Аккаунт"
                textFormat: Text.PlainText
                font.pixelSize: Theme.font_window_title
                font.weight: Font.Bold
                font.letterSpacing: -0.3
                color: Theme.text
            }

            TextChip {
                objectName: "account_badge"
                text: root.signed_in ? "вы вошли" : "необязательно"
                text_color: root.signed_in ? Theme.success_text_pale : Theme.text_secondary
                background: root.signed_in ? Theme.trusted_tile : Theme.surface_raised
            }
        }

        T.Label {
            Layout.fillWidth: true
            text: root.signed_in ? "Ваши компьютеры в одном списке и одни контакты на всех них." : "Без аккаунта работает всё. С ним — ваши компьютеры в одном списке и одни контакты на всех них."
            textFormat: Text.PlainText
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
            section: root
        }
    }

    PartLoader {
        objectName: "account_panel_part"
        Layout.fillWidth: true
        visible: active
        active: root.account !== null && root.signed_in

        sourceComponent: AccountPanel {
            section: root
        }
    }
}
