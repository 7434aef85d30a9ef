pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Zavlink.Ui

// The panel's one-row layout (840 × 64): grip, mark, title and time, the
// chips that apply now, then "Ещё меньше", "Развернуть панель" and the red
// end chip.
Item {
    id: root

    required property SessionPanelFacade panel

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.space_100
        anchors.rightMargin: Theme.space_125
        spacing: Theme.space_100

        PanelGrip {
            Layout.alignment: Qt.AlignVCenter
        }
        BrandMark {
            size: 26
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 76
            Layout.alignment: Qt.AlignVCenter
            spacing: 0

            BodyText {
                objectName: "compact_title"
                Layout.fillWidth: true
                text: root.panel.compact_title
                elide: Text.ElideRight
                font.weight: Font.DemiBold
                color: Theme.text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            MonoText {
                objectName: "compact_time"
                Layout.fillWidth: true
                text: root.panel.clock_text
                clip: true
                font.pixelSize: Theme.font_caption
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        PanelChipSlot {
            objectName: "compact_share_button"
            active: root.panel.compact_share_shown
            // With every chip present the captions give way, not the status.
            Layout.minimumWidth: Math.min(implicitWidth, 92)
            Layout.preferredWidth: implicitWidth
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            sourceComponent: SessionPanelButton {
                icon: root.panel.share_state === ShareStatus.Showing ? Icons.monitor_off : Icons.share_screen
                text: {
                    if (root.panel.share_state === ShareStatus.Showing)
                        return "Прекратить демонстрацию";
                    if (root.panel.share_state === ShareStatus.PictureOff)
                        return "Собеседник не смотрит";
                    return "Продолжить демонстрацию";
                }
                unavailable: root.panel.share_state === ShareStatus.PictureOff
                onClicked: root.panel.set_showing(root.panel.share_state !== ShareStatus.Showing)
            }
        }
        PanelChipSlot {
            objectName: "compact_control_button"
            active: root.panel.compact_control_shown
            // With every chip present the captions give way, not the status.
            Layout.minimumWidth: Math.min(implicitWidth, 92)
            Layout.preferredWidth: implicitWidth
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            sourceComponent: SessionPanelButton {
                icon: Icons.pointer
                text: root.panel.control_enabled ? "Забрать управление" : "Вернуть управление"
                highlighted: root.panel.control_enabled
                onClicked: {
                    if (root.panel.control_enabled) {
                        root.panel.take_control_back();
                        return;
                    }
                    root.panel.control_enabled = true;
                    root.panel.set_control_enabled_requested(true);
                }
            }
        }
        PanelChipSlot {
            objectName: "compact_mic_button"
            active: root.panel.call_chips_shown
            sourceComponent: PanelMicButton {
                panel: root.panel
            }
        }
        PanelChipSlot {
            objectName: "compact_end_call_button"
            active: root.panel.end_call_shown
            sourceComponent: PanelEndCallButton {
                panel: root.panel
            }
        }
        PanelChipSlot {
            objectName: "compact_protect_button"
            active: root.panel.protection_on
            sourceComponent: SessionPanelButton {
                icon: Icons.trusted
                highlighted: true
                accessible_label: "Защищённый показ включён"
                onClicked: root.panel.set_protection(false)
            }
        }
        PanelChipSlot {
            objectName: "compact_hide_button"
            active: root.panel.not_controlled
            sourceComponent: PanelHideButton {
                panel: root.panel
            }
        }

        SessionPanelButton {
            objectName: "smaller_button"
            icon: Icons.session_collapse_vertical
            accessible_label: "Ещё меньше"
            onClicked: {
                root.panel.mini = true;
                root.panel.set_mini_requested(true);
            }
        }
        SessionPanelButton {
            objectName: "expand_button"
            icon: Icons.session_expand_vertical
            accessible_label: "Развернуть панель"
            onClicked: {
                root.panel.compact = false;
                root.panel.set_compact_requested(false);
            }
        }
        SessionPanelButton {
            objectName: "compact_disconnect_button"
            danger: true
            icon: root.panel.call_ends_session ? Icons.phone : ""
            text: root.panel.call_ends_session ? "Завершить звонок" : "Отключить"
            onClicked: root.panel.disconnect_all()
        }
    }
}
