pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The share picker: a whole display or one program window, chosen by live
// thumbnails in two tabs; the hint says what the peer will see, the box
// below switches protected display, and the bottom row holds the quality,
// "Отмена" and the primary button.
UiWindowRoot {
    id: root

    required property SharePickerFacade picker
    readonly property real tile_width: (width - 48 - 14 - 12 * (picker.columns - 1)) / picker.columns

    title: picker.change_mode ? "Zavlink — сменить экран или окно" : "Zavlink — демонстрация экрана"
    width: 920
    height: 700
    minimumWidth: 720
    minimumHeight: 560
    color: Theme.surface_window
    font.pixelSize: Theme.font_default

    onWidthChanged: picker.window_width = width
    Component.onCompleted: picker.window_width = width
    onClosing: close => {
        close.accepted = false;
        root.picker.cancel();
    }

    Item {
        objectName: "keys"
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: root.picker.cancel()
        Keys.onReturnPressed: root.picker.confirm_selected()
        Keys.onEnterPressed: root.picker.confirm_selected()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.space_300
        anchors.rightMargin: Theme.space_300
        anchors.topMargin: Theme.space_300
        anchors.bottomMargin: Theme.space_250
        spacing: Theme.space_175

        // ---- Header ----
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space_175

            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                radius: Theme.radius_175
                color: Theme.accent_wash

                PathIcon {
                    x: 12
                    y: 12
                    width: 24
                    height: 24
                    commands: root.picker.change_mode ? Icons.files : Icons.share_screen
                    color: Theme.accent
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                CaptionText {
                    Layout.fillWidth: true
                    text: root.picker.change_mode ? "СМЕНИТЬ ЭКРАН ИЛИ ОКНО" : "ДЕМОНСТРАЦИЯ ЭКРАНА"
                    font.pixelSize: Theme.font_caption
                    font.letterSpacing: 1
                    color: Theme.text_secondary
                }
                TitleText {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: root.picker.title_text
                    elide: Text.ElideRight
                    font.pixelSize: Theme.font_dialog_title
                }
                BodyText {
                    Layout.fillWidth: true
                    text: root.picker.change_mode ? "Выберите другой экран или окно — собеседник увидит его сразу, показ не прервётся." : "Выберите экран или окно и проверьте миниатюру. Показ начнётся, только когда вы нажмёте «Начать демонстрацию»."
                    wrapMode: Text.WordWrap
                    color: Theme.text_secondary
                }
            }
        }

        // ---- Tabs ----
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            spacing: Theme.space_275

            SharePickerTab {
                objectName: "screens_tab"
                text: "Экраны"
                icon: Icons.session_source_screen
                selected: root.picker.current_tab === UiStates.PickerTab.Screens
                count: root.picker.screen_count
                onClicked: root.picker.choose_tab(UiStates.PickerTab.Screens)
            }
            SharePickerTab {
                objectName: "windows_tab"
                text: "Окна программ"
                icon: Icons.session_source_window
                selected: root.picker.current_tab !== UiStates.PickerTab.Screens
                count: root.picker.window_count
                onClicked: root.picker.choose_tab(UiStates.PickerTab.Windows)
            }
            Item {
                Layout.fillWidth: true
            }
            Rectangle {
                id: refresh_button
                objectName: "refresh_button"
                Layout.preferredWidth: refresh_row.implicitWidth + 20
                Layout.preferredHeight: 32
                radius: Theme.radius_100
                color: refresh_touch.containsMouse ? Theme.surface_hover : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: "Обновить список"

                Row {
                    id: refresh_row
                    anchors.centerIn: parent
                    spacing: Theme.space_075

                    PathIcon {
                        y: 9
                        width: 14
                        height: 14
                        commands: Icons.refresh
                        color: Theme.text_secondary
                    }
                    BodyText {
                        height: 32
                        verticalAlignment: Text.AlignVCenter
                        text: "Обновить"
                        color: refresh_touch.containsMouse ? Theme.text : Theme.text_secondary
                    }
                }
                ClickArea {
                    id: refresh_touch
                    onClicked: root.picker.refresh()
                }
            }
        }

        Divider {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
        }

        // ---- Grid ----
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 180

            Flickable {
                id: grid
                objectName: "grid"
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: tiles.height
                boundsBehavior: Flickable.StopAtBounds

                Flow {
                    id: tiles
                    width: grid.width
                    spacing: Theme.space_150
                    bottomPadding: Theme.space_150

                    Repeater {
                        objectName: "tiles"
                        model: root.picker.current_tab === UiStates.PickerTab.Screens ? root.picker.screens : root.picker.windows

                        SourceTile {
                            required property int index
                            required property string title
                            required property string subtitle
                            required property var thumbnail
                            required property bool has_thumbnail
                            required property bool is_shown
                            required property bool is_window
                            objectName: "tile_" + index
                            width: root.tile_width
                            tile_title: title
                            tile_subtitle: subtitle
                            picture: thumbnail
                            shows_picture: has_thumbnail
                            shown_now: is_shown
                            window_tile: is_window
                            selected: root.picker.selected_tab === root.picker.current_tab && root.picker.selected_index === index
                            onClicked: root.picker.select(index)
                            onDouble_clicked: root.picker.pick(index)
                        }
                    }
                }
            }

            Rectangle {
                objectName: "scroll_thumb"
                visible: grid.contentHeight > grid.height
                x: parent.width - 6
                y: grid.contentY * grid.height / Math.max(1, grid.contentHeight)
                width: 4
                height: Math.max(30, grid.height * grid.height / Math.max(1, grid.contentHeight))
                radius: width / 2
                color: Theme.scroll_thumb
            }

            Column {
                objectName: "empty_state"
                visible: root.picker.visible_count === 0
                anchors.centerIn: parent
                width: parent.width
                spacing: Theme.space_100

                PathIcon {
                    x: Math.max(0, parent.width - 34) / 2
                    width: 34
                    height: 34
                    commands: root.picker.current_tab !== UiStates.PickerTab.Screens ? Icons.session_source_window : Icons.session_source_screen
                    color: Theme.text_disabled
                }
                BodyText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.picker.current_tab !== UiStates.PickerTab.Screens ? "Открытых окон нет" : "Экраны не найдены"
                    font.pixelSize: Theme.font_large
                }
                BodyText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.picker.current_tab !== UiStates.PickerTab.Screens ? "Откройте программу, которую хотите показать, и нажмите «Обновить»." : "Нажмите «Обновить»."
                    color: Theme.text_muted
                }
            }
        }

        // ---- Hint ----
        Rectangle {
            objectName: "hint_box"
            Layout.fillWidth: true
            Layout.preferredHeight: hint_row.implicitHeight + 20
            radius: Theme.radius_125
            border.width: 1
            color: root.picker.selected_is_window ? Theme.warning_surface : Theme.surface_card
            border.color: root.picker.selected_is_window ? Theme.accent_border : Theme.divider

            RowLayout {
                id: hint_row
                x: Theme.space_175
                width: parent.width - 28
                height: parent.height
                spacing: Theme.space_125

                PathIcon {
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    commands: {
                        if (!root.picker.hint_on_selection)
                            return Icons.pointer;
                        return root.picker.selected_is_window ? Icons.session_source_window : Icons.session_source_screen;
                    }
                    color: root.picker.selected_is_window ? Theme.accent_text_pale : Theme.text_secondary
                }
                BodyText {
                    objectName: "hint"
                    Layout.fillWidth: true
                    text: root.picker.hint_text
                    wrapMode: Text.WordWrap
                    color: root.picker.selected_is_window ? Theme.accent_text_pale : Theme.text_body
                }
            }
        }

        // ---- Protected display ----
        Rectangle {
            objectName: "protect_box"
            Layout.fillWidth: true
            Layout.preferredHeight: protect_text.implicitHeight + 20
            radius: Theme.radius_125
            border.width: 1
            color: root.picker.protected_display ? Theme.accent_wash : Theme.surface_card
            border.color: root.picker.protected_display ? Theme.accent : Theme.divider

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.picker.protected_display = !root.picker.protected_display
            }

            RowLayout {
                x: Theme.space_175
                width: parent.width - 28
                height: parent.height
                spacing: Theme.space_150

                PathIcon {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    commands: Icons.trusted
                    color: root.picker.protected_display ? Theme.accent : Theme.text_secondary
                }
                ColumnLayout {
                    id: protect_text
                    Layout.fillWidth: true
                    spacing: Theme.space_025

                    BodyText {
                        text: "Защищённый показ"
                        font.pixelSize: Theme.font_default
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    CaptionText {
                        Layout.fillWidth: true
                        text: "Картинка уйдёт только тем собеседникам, чья программа не даёт снимать и записывать показ; остальные её не увидят."
                        wrapMode: Text.WordWrap
                        color: Theme.text_secondary
                    }
                }
                PanelSwitch {
                    objectName: "protect_switch"
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 22
                    on: root.picker.protected_display
                    Accessible.name: "Защищённый показ"
                    onClicked: {
                        root.picker.protected_display = !root.picker.protected_display;
                        root.picker.protected_toggled(root.picker.protected_display);
                    }
                }
            }
        }

        // ---- Bottom row ----
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            spacing: Theme.space_100

            BodyText {
                text: "Качество"
                color: Theme.text_secondary
            }
            Repeater {
                model: ["Экономно", "Плавно", "Макс"]

                QualityPresetChip {
                    required property string modelData
                    required property int index
                    objectName: "quality_" + index
                    text: modelData
                    selected: root.picker.quality === index
                    onClicked: root.picker.quality = index
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }
            DialogButton {
                objectName: "cancel_button"
                Layout.preferredWidth: 100
                Layout.preferredHeight: 44
                text: "Отмена"
                onClicked: root.picker.cancel()
            }
            Rectangle {
                id: primary
                objectName: "primary_button"
                Layout.preferredWidth: root.picker.change_mode ? 180 : 216
                Layout.preferredHeight: 44
                radius: Theme.radius_150
                color: {
                    if (!root.picker.can_confirm)
                        return Theme.accent_disabled;
                    if (primary_touch.pressed)
                        return Theme.accent_pressed;
                    return primary_touch.containsMouse ? Theme.accent_hover : Theme.accent;
                }
                Accessible.role: Accessible.Button
                Accessible.name: primary_label.text

                Behavior on color  {
                    ColorAnimation {
                        duration: Theme.duration_press
                    }
                }

                TitleText {
                    id: primary_label
                    anchors.centerIn: parent
                    text: root.picker.change_mode ? "Показывать это" : "Начать демонстрацию"
                    color: root.picker.can_confirm ? Theme.on_accent : Theme.accent_disabled_text
                }
                MouseArea {
                    id: primary_touch
                    anchors.fill: parent
                    enabled: root.picker.can_confirm
                    hoverEnabled: true
                    cursorShape: root.picker.can_confirm ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: root.picker.confirm_selected()
                }
            }
        }
    }
}
