pragma ComponentBehavior: Bound
import QtQuick
import Zavlink.Ui

// Everything inside the main window: the navigation column (full or
// collapsed, hidden while a call fills the window), the page area with the
// call view and the pages of the page list (one shown at a time; hidden pages
// keep their state), and the overlays above both.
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
            color: Theme.surface_panel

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

    // ---- The data folder's notice, above the pages while it lasts ----
    PartLoader {
        id: data_folder_notice_part

        objectName: "data_folder_notice_part"
        active: root.main.data_folder_notice !== ""
        x: root.main.navigation_width
        width: root.width - root.main.navigation_width
        sourceComponent: DataFolderNotice {
            text: root.main.data_folder_notice
        }
    }

    // ---- Page area ----
    Item {
        id: page_area

        objectName: "page_area"
        x: root.main.navigation_width
        y: data_folder_notice_part.active ? data_folder_notice_part.height : 0
        width: root.width - root.main.navigation_width
        height: root.height - y

        PartLoader {
            objectName: "call_view_part"
            active: root.main.call_view_shown
            anchors.fill: parent
            sourceComponent: CallView {
                main: root.main
            }
        }

        // The pages of the page list, one frame each.
        Repeater {
            model: UiPages.scrolling_pages

            PageFrame {
                id: scroll_frame

                required property var modelData

                objectName: modelData.frame_name
                main: root.main
                page: modelData.page
                visible: root.main.current_page === modelData.page && !(modelData.gives_way_to_call && root.main.call_view_shown)
                max_column_width: modelData.column_width
                spacing: modelData.column_spacing

                PageLoader {
                    id: scroll_page

                    main: root.main
                    page_type: scroll_frame.modelData.component
                    width: parent.width
                    height: scroll_page.page ? scroll_page.page.height : 0
                }
            }
        }

        Repeater {
            model: UiPages.filling_pages

            Item {
                id: fill_frame

                required property var modelData

                objectName: modelData.frame_name
                visible: root.main.current_page === modelData.page && !(modelData.gives_way_to_call && root.main.call_view_shown)
                anchors.fill: parent

                PageLoader {
                    main: root.main
                    page_type: fill_frame.modelData.component
                    fill: true
                    anchors.fill: parent
                }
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
