pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The collapsed navigation column (72 wide, icons only): the brand mark, a
// button that expands the column, the page entries, the settings entry and a
// round profile button. Every element is centred and never placed left of 0.
Item {
    id: root

    property MainWindowFacade main

    function centred(w) {
        return Math.max(root.width - w, 0) / 2;
    }

    NavigationEntries {
        id: navigation

        main: root.main
    }

    ColumnLayout {
        y: Theme.space_250
        width: root.width
        height: Math.max(0, root.height - 36)
        spacing: Theme.space_075

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 34

            BrandMark {
                objectName: "brand_mark"
                x: root.centred(34)
                size: 34
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 50

            SidebarIconButton {
                objectName: "expand_button"
                x: root.centred(32)
                y: Theme.space_075
                icon: Icons.expand
                label: "Развернуть меню"
                onClicked: root.main.sidebar_collapsed = false
            }
        }

        Repeater {
            model: navigation.entries

            Item {
                required property var modelData

                Layout.fillWidth: true
                Layout.preferredHeight: 44

                MainSidebarItem {
                    objectName: parent.modelData.name
                    x: root.centred(44)
                    width: 44
                    collapsed: true
                    icon: parent.modelData.icon
                    label: parent.modelData.label
                    selected: root.main.current_page === parent.modelData.page
                    badge: navigation.badge(parent.modelData)
                    badge_accent: parent.modelData.badge_accent
                    call_state: navigation.call_state(parent.modelData)
                    onClicked: root.main.select_page(UiNav.page_number(parent.modelData.page))
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 44

            MainSidebarItem {
                objectName: "settings_entry"
                x: root.centred(44)
                width: 44
                collapsed: true
                icon: Icons.settings
                label: "Настройки"
                selected: root.main.current_page === UiStates.Page.Settings
                badge: UiNav.settings_badge(root.main.update_dialog.update_state, "!")
                badge_accent: true
                onClicked: root.main.select_page(UiStates.Page.Settings)
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 46

            Rectangle {
                objectName: "profile_button"
                x: root.centred(40)
                y: Theme.space_075
                width: 40
                height: 40
                radius: height / 2
                color: profile_area.containsMouse || root.main.current_page === UiStates.Page.Profile ? Theme.surface_hover_subtle : Theme.surface_pressed

                Accessible.role: Accessible.Button
                Accessible.name: "Профиль и аккаунт" + (root.main.device_id_text !== "" ? ", ID " + root.main.device_id_text : "")
                Accessible.onPressAction: root.main.select_page(UiStates.Page.Profile)

                ClickArea {
                    id: profile_area

                    objectName: "profile_area"
                    onClicked: root.main.select_page(UiStates.Page.Profile)
                }

                PartLoader {
                    objectName: "avatar_part"
                    active: root.main.profile_avatar_shown
                    x: 2
                    y: 2
                    sourceComponent: ProfileAvatar {
                        main: root.main
                        backdrop_color: Theme.surface_panel
                    }
                }

                PartLoader {
                    objectName: "placeholder_part"
                    active: !root.main.profile_avatar_shown
                    x: 11
                    y: 11
                    sourceComponent: PathIcon {
                        width: 18
                        height: 18
                        commands: Icons.person
                        color: Theme.text_secondary
                    }
                }
            }
        }
    }
}
