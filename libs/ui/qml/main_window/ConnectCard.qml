pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui
import QtQuick.Layouts

// The home page's connect panel: the field, its verdict, the purpose and
// method choices, and what follows the phase of the outgoing connection.
HomeCard {
    id: root

    property MainWindowFacade main
    // -1 until the facade is there: no phase's parts exist then.
    readonly property int phase: main ? main.connect_phase : -1
    readonly property var check: main ? main.connect_target_check : ({})

    CaptionText {
        text: "ПОДКЛЮЧИТЬСЯ К КОМПЬЮТЕРУ"
        font.weight: Font.DemiBold
        font.letterSpacing: 1
    }

    ColumnLayout {
        Layout.fillHeight: false
        spacing: Theme.space_100
        Layout.fillWidth: true

        RowLayout {
            Layout.fillHeight: false
            spacing: Theme.space_100
            Layout.fillWidth: true

            BodyText {
                text: "ID, IP-адрес или код запасного режима"
                wrapMode: Text.Wrap
                color: Theme.text_secondary
                Layout.fillWidth: true
            }

            CaptionText {
                objectName: "check_label"
                text: root.check.label !== undefined ? root.check.label : ""
                font.weight: Font.DemiBold
                color: root.check.status !== UiStates.TargetStatus.Unusable ? Theme.success_text : Theme.error_text
            }
        }

        ConnectField {
            objectName: "connect_field"
            main: root.main
            Layout.fillWidth: true
            Layout.preferredHeight: 64
        }

        BodyText {
            objectName: "check_hint"
            text: root.check.hint !== undefined ? root.check.hint : ""
            wrapMode: Text.Wrap
            color: root.check.kind === UiStates.TargetKind.Unrecognised ? Theme.error_text : Theme.text_muted
            Layout.fillWidth: true
        }
    }

    PartLoader {
        objectName: "purpose_picker"
        active: root.phase === UiStates.ConnectPhase.Idle
        visible: active
        Layout.fillWidth: true
        sourceComponent: ConnectPurposePicker {
            main: root.main
        }
    }

    PartLoader {
        objectName: "method_choice"
        active: root.phase === UiStates.ConnectPhase.Idle
        visible: active
        Layout.fillWidth: true
        sourceComponent: ConnectMethodChoice {
            main: root.main
        }
    }

    PartLoader {
        objectName: "waiting_card"
        active: !!root.main && root.main.waiting_card_shown
        visible: active
        Layout.fillWidth: true
        sourceComponent: ConnectWaitingCard {
            status_text: root.main.connect_status_text
        }
    }

    PartLoader {
        objectName: "code_panel"
        active: !!root.main && root.main.code_panel_shown
        visible: active
        Layout.fillWidth: true
        sourceComponent: VerificationCodePanel {
            code: root.main.verification_code
            status_text: root.main.connect_status_text
        }
    }

    PartLoader {
        objectName: "error_notice"
        active: !!root.main && root.main.connect_error_shown
        visible: active
        Layout.fillWidth: true
        sourceComponent: ConnectErrorNotice {
            text: root.main.connect_error_text
        }
    }

    PartLoader {
        objectName: "window_notice"
        active: root.phase === UiStates.ConnectPhase.Connected
        visible: active
        Layout.fillWidth: true
        sourceComponent: SeparateWindowNotice {
            peer_label: root.main.session_peer_label
        }
    }

    Item {
        Layout.fillHeight: true
    }

    PartLoader {
        objectName: "connect_button"
        active: root.phase === UiStates.ConnectPhase.Idle
        visible: active
        Layout.fillWidth: true
        sourceComponent: ConnectActionButton {
            purpose: root.main.connect_purpose
            usable: root.check.status === UiStates.TargetStatus.Usable
            onClicked: root.main.start_connect()
        }
    }

    PartLoader {
        objectName: "cancel_button"
        active: root.phase === UiStates.ConnectPhase.Connecting
        visible: active
        Layout.fillWidth: true
        sourceComponent: ConnectSecondaryButton {
            caption: "Отменить"
            onClicked: root.main.cancel_connect()
        }
    }

    PartLoader {
        objectName: "disconnect_button"
        active: root.phase === UiStates.ConnectPhase.Connected
        visible: active
        Layout.fillWidth: true
        sourceComponent: ConnectSecondaryButton {
            caption: "Отключиться"
            onClicked: root.main.disconnect_session()
        }
    }
}
