pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The full navigation column (240 wide): the brand, a button that collapses
// the column, the seven page entries with their badges and call mark, and the
// profile card with the own ID and a button that copies it.
Item {
    id: root

    property MainWindowFacade main
    readonly property real column_width: Math.max(0, width - 32)
    readonly property bool has_id: main.device_id_text !== ""

    NavigationEntries {
        id: navigation

        main: root.main
    }

    ColumnLayout {
        x: Theme.space_200
        y: Theme.space_300
        width: root.column_width
        height: Math.max(0, root.height - 48)
        spacing: Theme.space_025

        // Header: the mark and the rest of the name read "Zavlink".
        RowLayout {
            objectName: "header"
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.preferredHeight: 32
            Layout.bottomMargin: 26
            spacing: Theme.space_125

            BrandMark {
                objectName: "brand_mark"
                Layout.leftMargin: Theme.space_100
                size: 32
            }

            TitleText {
                objectName: "wordmark"
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: "avlink"
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: Theme.font_heading
                font.weight: Font.Bold
                font.letterSpacing: -0.2

                Accessible.role: Accessible.StaticText
                Accessible.name: "Zavlink"
            }

            SidebarIconButton {
                objectName: "collapse_button"
                icon: Icons.collapse
                label: "Свернуть меню"
                onClicked: root.main.sidebar_collapsed = true
            }
        }

        Repeater {
            model: navigation.entries

            MainSidebarItem {
                required property var modelData

                objectName: modelData.name
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                icon: modelData.icon
                label: modelData.label
                selected: root.main.current_page === modelData.page
                badge: navigation.badge(modelData)
                badge_accent: modelData.badge_accent
                call_state: navigation.call_state(modelData)
                call_status: navigation.call_status(modelData)
                onClicked: root.main.select_page(modelData.page)
            }
        }

        Item {
            Layout.fillHeight: true
        }

        MainSidebarItem {
            objectName: "settings_entry"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            icon: Icons.settings
            label: "Настройки"
            selected: root.main.current_page === UiStates.Page.Settings
            badge: UiNav.settings_badge(root.main.update_dialog.update_state, "новое")
            badge_accent: true
            onClicked: root.main.select_page(UiStates.Page.Settings)
        }

        Item {
            Layout.preferredHeight: Theme.space_100
        }

        Rectangle {
            objectName: "profile_card"
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            color: Theme.surface
            border.width: 1
            border.color: root.main.current_page === UiStates.Page.Profile ? Theme.border : Theme.divider
            radius: Theme.radius_150

            Rectangle {
                id: profile_button

                objectName: "profile_button"
                x: Theme.space_075
                y: Theme.space_075
                width: parent.width - 12 - (copy_part.active ? 4 + 36 : 0)
                height: 48
                radius: Theme.radius_100
                color: profile_area.containsMouse || root.main.current_page === UiStates.Page.Profile ? Theme.surface_hover_subtle : "transparent"

                Accessible.role: Accessible.Button
                Accessible.name: "Профиль и аккаунт"
                Accessible.onPressAction: root.main.select_page(UiStates.Page.Profile)

                ClickArea {
                    id: profile_area

                    objectName: "profile_area"
                    onClicked: root.main.select_page(UiStates.Page.Profile)
                }

                PartLoader {
                    objectName: "avatar_part"
                    active: root.main.profile_avatar_shown
                    x: Theme.space_075
                    y: Theme.space_075
                    sourceComponent: ProfileAvatar {
                        main: root.main
                        backdrop_color: Theme.surface
                    }
                }

                PartLoader {
                    objectName: "placeholder_part"
                    active: !root.main.profile_avatar_shown
                    x: Theme.space_075
                    y: Theme.space_075
                    sourceComponent: Rectangle {
                        width: 36
                        height: 36
                        radius: height / 2
                        color: Theme.surface_pressed

                        PathIcon {
                            x: 9
                            y: 9
                            width: 18
                            height: 18
                            commands: Icons.person
                            color: Theme.text_secondary
                        }
                    }
                }

                Column {
                    x: 6 + 36 + 12
                    y: 6 + (36 - height) / 2
                    width: Math.max(0, profile_button.width - 12 - 36 - 12)

                    BodyText {
                        objectName: "name_line"
                        width: parent.width
                        text: root.main.profile_name !== "" ? root.main.profile_name : "Профиль"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.font_default
                        font.weight: Font.DemiBold
                        color: Theme.text

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    CaptionText {
                        objectName: "id_line"
                        width: parent.width
                        text: root.main.sidebar_id_copied ? "ID скопирован" : root.has_id ? root.main.device_id_text : "ID ещё не получен"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: root.has_id && !root.main.sidebar_id_copied ? Theme.family_mono : Theme.family_sans
                        color: root.main.sidebar_id_copied ? Theme.success_text : Theme.text_secondary

                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            PartLoader {
                id: copy_part

                objectName: "copy_part"
                active: root.has_id
                x: parent.width - 6 - 36
                y: Theme.space_150
                sourceComponent: Rectangle {
                    objectName: "copy_button"
                    width: 36
                    height: 36
                    radius: Theme.radius_100
                    color: copy_area.pressed ? Theme.surface_raised : copy_area.containsMouse ? Theme.surface_hover : "transparent"

                    Accessible.role: Accessible.Button
                    Accessible.name: "Скопировать мой ID"
                    Accessible.onPressAction: root.main.copy_device_id_from_sidebar()

                    ClickArea {
                        id: copy_area

                        objectName: "copy_area"
                        onClicked: root.main.copy_device_id_from_sidebar()
                    }

                    PathIcon {
                        objectName: "copy_icon"
                        x: Theme.space_125
                        y: Theme.space_125
                        width: 16
                        height: 16
                        commands: Icons.copy
                        color: root.main.sidebar_id_copied ? Theme.success_text : copy_area.containsMouse ? Theme.text : Theme.text_secondary
                    }
                }
            }
        }
    }
}
