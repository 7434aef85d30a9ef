pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// Everything inside the main window: the navigation column (full or
// collapsed, hidden while a call fills the window), the page area with the
// call view and the eight pages (one shown at a time; hidden pages keep their
// state), and the overlays above both.
Item {
    id: root

    property MainWindowFacade main

    // Gives a dialog's named input the keyboard focus, its whole text selected
    // when asked; a dialog without one gets it on its first button, so the
    // keys never act on the page behind it.
    function focus_dialog(dialog, select_all) {
        if (!dialog)
            return;
        const input = dialog.focus_input !== undefined ? dialog.focus_input : null;
        if (!input) {
            dialog.focus_first();
            return;
        }
        input.forceActiveFocus();
        if (select_all)
            input.selectAll();
    }

    // ---- Navigation column ----
    Item {
        objectName: "navigation_area"
        visible: !UiState.full_screen
        width: root.main.navigation_width
        height: root.height

        Rectangle {
            objectName: "navigation_background"
            width: root.main.navigation_width
            height: root.height
            color: Theme.panel

            Rectangle {
                objectName: "navigation_edge"
                x: root.main.navigation_width - 1
                width: 1
                height: root.height
                color: Theme.divider
            }

            PartLoader {
                objectName: "compact_sidebar_part"
                active: root.main.sidebar_collapsed
                sourceComponent: CompactSidebar {
                    main: root.main
                    width: root.main.navigation_width
                    height: root.height
                }
            }

            PartLoader {
                objectName: "main_sidebar_part"
                active: !root.main.sidebar_collapsed
                sourceComponent: MainSidebar {
                    main: root.main
                    width: root.main.navigation_width
                    height: root.height
                }
            }
        }
    }

    // ---- Page area ----
    Item {
        id: page_area

        objectName: "page_area"
        x: root.main.navigation_width
        width: root.width - root.main.navigation_width
        height: root.height

        PartLoader {
            objectName: "call_view_part"
            active: root.main.call_view_shown
            anchors.fill: parent
            sourceComponent: CallView {
                main: root.main
            }
        }

        PageFrame {
            objectName: "home_page_frame"
            main: root.main
            visible: root.main.home_page_visible

            HomePage {
                main: root.main
                width: parent.width
            }
        }

        PageFrame {
            objectName: "contacts_page_frame"
            main: root.main
            page: UiStates.Page.Contacts

            ContactsPage {
                main: root.main
                width: parent.width
            }
        }

        PageFrame {
            objectName: "history_page_frame"
            main: root.main
            page: UiStates.Page.History

            SessionHistoryPage {
                main: root.main
                width: parent.width
            }
        }

        PageFrame {
            objectName: "profile_page_frame"
            main: root.main
            page: UiStates.Page.Profile

            ProfilePage {
                main: root.main
                width: parent.width
            }
        }

        PageFrame {
            objectName: "trusted_page_frame"
            main: root.main
            page: UiStates.Page.Trusted

            TrustedDevicesPage {
                main: root.main
                width: parent.width
            }
        }

        PageFrame {
            objectName: "files_page_frame"
            main: root.main
            page: UiStates.Page.Files

            FileTransferPage {
                main: root.main
                width: parent.width
            }
        }

        Item {
            objectName: "messenger_page_frame"
            visible: root.main.current_page === UiStates.Page.Messenger
            anchors.fill: parent

            MessengerPage {
                main: root.main
                anchors.fill: parent
            }
        }

        PageFrame {
            objectName: "settings_page_frame"
            main: root.main
            page: UiStates.Page.Settings
            max_column_width: 880
            spacing: 32

            SettingsPage {
                main: root.main
                width: parent.width
            }
        }
    }

    // ---- Overlays ----
    PartLoader {
        objectName: "toast_part"
        active: root.main.flash_text !== ""
        anchors.fill: parent
        sourceComponent: WindowToast {
            text: root.main.flash_text
            // Centred on the page area of a window with the full column.
            centre_shift: 120
        }
    }

    PartLoader {
        objectName: "new_contact_dialog_part"
        active: root.main.add_contact_dialog_open
        anchors.fill: parent
        sourceComponent: NewContactDialog {
            main: root.main
        }
        onLoaded: root.focus_dialog(item, false)
    }

    PartLoader {
        objectName: "edit_contact_dialog_part"
        active: root.main.edit_contact_dialog_open
        anchors.fill: parent
        sourceComponent: EditContactDialog {
            main: root.main
        }
        onLoaded: root.focus_dialog(item, true)
    }

    PartLoader {
        objectName: "new_chat_dialog_part"
        active: root.main.new_chat_dialog_open
        anchors.fill: parent
        sourceComponent: NewChatDialog {
            main: root.main
        }
        onLoaded: root.focus_dialog(item, false)
    }

    PartLoader {
        objectName: "update_dialog_part"
        active: root.main.update_dialog_open
        anchors.fill: parent
        sourceComponent: UpdateDialog {
            main: root.main
        }
        onLoaded: root.focus_dialog(item, false)
    }
}
