pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The panel's full layout: the header (status, subtitle, time and the
// header actions), the button row (control, screen and call groups, chat),
// the footer (hint and last received file) and the open drop-down.
Item {
    id: root

    required property SessionPanelFacade panel

    ColumnLayout {
        x: Theme.space_300
        y: Theme.space_175
        width: root.panel.panel_width - 44
        height: root.panel.panel_height - 4 - 14 - 12
        spacing: Theme.space_125

        // ---- Header ----
        RowLayout {
            objectName: "header"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            Layout.minimumHeight: 40
            Layout.maximumHeight: 40
            spacing: Theme.space_150

            BrandMark {
                size: 34
                Layout.alignment: Qt.AlignVCenter
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: Theme.space_025

                TitleText {
                    objectName: "status_line"
                    Layout.fillWidth: true
                    text: root.panel.status_text
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                BodyText {
                    objectName: "subtitle"
                    Layout.fillWidth: true
                    text: root.panel.subtitle_text
                    elide: Text.ElideRight
                    color: Theme.text_secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            MonoText {
                objectName: "timer"
                Layout.fillHeight: true
                text: root.panel.clock_text
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: Theme.font_large
                color: Theme.text_body
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            PanelChipSlot {
                objectName: "hide_button"
                active: root.panel.not_controlled
                sourceComponent: PanelHideButton {
                    panel: root.panel
                }
            }

            SessionPanelButton {
                objectName: "collapse_button"
                icon: Icons.session_collapse_vertical
                accessible_label: "Свернуть панель в строку"
                onClicked: root.panel.collapse()
            }

            // The session window's way back to the main window, 40 high here.
            SessionStatusBlock {
                objectName: "main_window_button"
                implicitHeight: 40
                Layout.alignment: Qt.AlignVCenter
                onClicked: root.panel.open_main_window()
            }

            SessionPanelButton {
                objectName: "end_button"
                danger: true
                // Beside each viewer's own "Отключить" it says that it ends them all.
                text: root.panel.call_ends_session ? "Завершить звонок" : root.panel.viewer_lines_shown ? "Отключить всех" : "Отключить"
                implicitHeight: 40
                Layout.preferredHeight: 40
                implicitWidth: root.panel.call_ends_session ? 168 : root.panel.viewer_lines_shown ? 148 : 124
                onClicked: root.panel.disconnect_all()
            }
        }

        // ---- Button row ----
        RowLayout {
            objectName: "button_row"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            Layout.maximumHeight: 32
            spacing: Theme.space_100

            PanelChipSlot {
                objectName: "take_back_button"
                active: root.panel.take_back_shown
                sourceComponent: SessionPanelButton {
                    icon: Icons.pointer
                    text: "Забрать управление"
                    highlighted: true
                    onClicked: root.panel.take_control_back()
                }
            }
            PanelChipSlot {
                objectName: "control_switch"
                active: root.panel.control_switch_shown
                Layout.fillHeight: true
                sourceComponent: PanelControlSwitch {
                    panel: root.panel
                }
            }
            PanelChipSlot {
                objectName: "control_label"
                active: root.panel.control_label_shown
                Layout.fillHeight: true
                sourceComponent: BodyText {
                    text: root.panel.control_granted ? "Управление" : "Без управления"
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            PanelChipSlot {
                objectName: "share_button"
                active: !root.panel.files_only
                sourceComponent: SessionPanelButton {
                    icon: root.share_icons[root.panel.share_icon]
                    text: root.panel.share_text
                    highlighted: root.panel.share_state === ShareStatus.NoShare
                    unavailable: root.panel.share_state === ShareStatus.PictureOff
                    onClicked: root.panel.set_showing(root.panel.share_state !== ShareStatus.Showing)
                }
            }
            PanelChipSlot {
                objectName: "source_button"
                active: root.panel.screen_chips_shown
                // A long source name gives way first when the row is full.
                Layout.minimumWidth: Math.min(implicitWidth, 90)
                Layout.preferredWidth: implicitWidth
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                sourceComponent: SessionPanelButton {
                    icon: Icons.files
                    text: root.panel.source_text
                    accessible_label: "Сменить экран или окно (сейчас: " + root.panel.source_label + ")"
                    onClicked: root.panel.change_source()
                }
            }
            PanelChipSlot {
                objectName: "quality_button"
                active: root.panel.screen_chips_shown
                sourceComponent: SessionPanelButton {
                    icon: Icons.sliders
                    text: root.panel.quality_text
                    highlighted: root.panel.open_menu === UiStates.PanelMenu.Quality
                    highlight_fill: root.panel.open_menu === UiStates.PanelMenu.Quality
                    onClicked: root.panel.toggle_menu(UiStates.PanelMenu.Quality)
                }
            }
            PanelChipSlot {
                objectName: "protect_button"
                active: !root.panel.files_only
                Layout.minimumWidth: Math.min(implicitWidth, 110)
                Layout.preferredWidth: implicitWidth
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                sourceComponent: SessionPanelButton {
                    icon: Icons.trusted
                    text: root.panel.protect_text
                    accessible_label: root.panel.protection_on ? "Защищённый показ включён — выключить" : "Включить защищённый показ: экран не передаётся тем, чья программа не защищает его от записи"
                    highlighted: root.panel.protection_on
                    onClicked: root.panel.set_protection(!root.panel.protection_on)
                }
            }

            Item {
                Layout.fillWidth: true
            }

            PanelChipSlot {
                objectName: "mic_button"
                active: root.panel.call_chips_shown
                sourceComponent: PanelMicButton {
                    panel: root.panel
                    text: root.panel.mic_muted ? "" : "выкл"
                }
            }
            PanelChipSlot {
                objectName: "sound_button"
                active: root.panel.call_chips_shown
                sourceComponent: SessionPanelButton {
                    icon: Icons.session_speaker
                    highlighted: root.panel.open_menu === UiStates.PanelMenu.Sound
                    highlight_fill: root.panel.open_menu === UiStates.PanelMenu.Sound
                    onClicked: root.panel.toggle_menu(UiStates.PanelMenu.Sound)
                }
            }
            PanelChipSlot {
                objectName: "participants_button"
                active: root.panel.call_chips_shown
                sourceComponent: SessionPanelButton {
                    icon: Icons.person_add
                    text: root.panel.participant_count >= 2 ? String(root.panel.participant_count) : ""
                    highlighted: root.panel.open_menu === UiStates.PanelMenu.AddToCall
                    highlight_fill: root.panel.open_menu === UiStates.PanelMenu.AddToCall
                    onClicked: root.panel.toggle_menu(UiStates.PanelMenu.AddToCall)
                }
            }
            PanelChipSlot {
                objectName: "end_call_button"
                active: root.panel.end_call_shown
                sourceComponent: PanelEndCallButton {
                    panel: root.panel
                }
            }
            PanelChipSlot {
                objectName: "chat_button"
                active: !root.panel.call_only
                sourceComponent: SessionPanelButton {
                    text: root.panel.chat_text
                    highlighted: root.panel.unread_chat > 0
                    onClicked: root.panel.open_chat()
                }
            }
        }

        // ---- Footer ----
        RowLayout {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.preferredHeight: 18
            Layout.maximumHeight: 18
            spacing: Theme.space_125

            CaptionText {
                objectName: "footer_hint"
                Layout.fillWidth: true
                text: root.panel.footer_text
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                color: root.panel.session_notice !== "" ? Theme.accent_text : Theme.text_muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            PartLoader {
                objectName: "received_file_link"
                active: root.panel.received_file_shown
                visible: active
                Layout.maximumWidth: 400
                sourceComponent: CaptionText {
                    id: link
                    text: root.panel.received_file + " — открыть папку"
                    elide: Text.ElideRight
                    color: link_touch.containsMouse ? Theme.accent_text : Theme.success_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text

                    ClickArea {
                        id: link_touch
                        onClicked: root.panel.open_downloads()
                    }
                }
            }
        }

        // ---- One line per viewer, from two on: who it is, and its own end ----
        PartLoader {
            objectName: "viewer_lines"
            active: root.panel.viewer_lines_shown
            visible: active
            Layout.fillWidth: true
            Layout.preferredHeight: root.panel.viewer_line_count * 36 - 4
            Layout.maximumHeight: Layout.preferredHeight
            sourceComponent: Column {
                spacing: Theme.space_050

                Repeater {
                    model: root.panel.viewers
                    delegate: RowLayout {
                        id: viewer

                        required property string key
                        required property string line

                        objectName: "viewer_line"
                        width: root.panel.panel_width - 44
                        height: 32
                        spacing: Theme.space_125

                        BodyText {
                            objectName: "viewer_text"
                            Layout.fillWidth: true
                            text: viewer.line
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        SessionPanelButton {
                            objectName: "disconnect_viewer_button"
                            danger: true
                            text: "Отключить"
                            accessible_label: "Отключить: " + viewer.line
                            onClicked: root.panel.disconnect_viewer(viewer.key)
                        }
                    }
                }
            }
        }

        PartLoader {
            objectName: "drop_down"
            active: root.panel.drop_down_shown
            visible: active
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: PanelDropDown {
                panel: root.panel
            }
        }

        Item {
            Layout.fillHeight: true
            visible: !root.panel.drop_down_shown
        }
    }

    // By panel_text::ShareIcon: pause, stop showing, start showing, resume.
    readonly property var share_icons: [Icons.pause, Icons.monitor_off, Icons.share_screen, Icons.play]
}
